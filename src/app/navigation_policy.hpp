#pragma once
// Where the web view may go. The page holds file names from anywhere, so
// nothing but the application's own origin is ever shown in it.

#include <string_view>

namespace ordanex {

enum class NavigationVerdict {
  kAllow,           // a page of the application's own origin, in the view
  kOpenExternally,  // a mailto/tel/http/https link the user followed: the desktop's handler
  kRefuse,          // everything else (file:, data:, javascript:, other schemes, scripted redirects)
};

// `uri` as the view reports it; `new_window` for a request to open another
// window (never granted: at most an external open); `user_gesture` whether
// the user clicked. A dropped file never reaches kAllow (file: scheme).
NavigationVerdict decide_navigation(std::string_view uri, bool new_window, bool user_gesture);

// True when `uri` lies in the application's own origin.
bool is_own_origin(std::string_view uri);

}  // namespace ordanex
