#pragma once
// The information command: facts about the running application.

#include <string>

#include "state/app_state.hpp"
#include "state/watch_state.hpp"

namespace ordanex {

inline constexpr std::string_view kAppVersion = "1.0.0";

// The reply of get_app_info, compact JSON with its keys in this order:
// version ("1.0.0"); configDir, dataDir, sessionsDir, logDir (the four
// folders); busy (the busy flag as read now); launchFolder (the launch
// folder, or null); watchFolder (the folder the running watcher watches,
// not the setting, or null); shellInstalled (whether the file-manager
// folder entry exists). Paths are written as display text (what is not
// valid UTF-8 becomes U+FFFD). Each part of the state is read under its
// own lock, one at a time. Never fails; thread-safe.
std::string get_app_info_reply(const AppState& state, const ShellMenuIntegration& shell_menu);

}  // namespace ordanex
