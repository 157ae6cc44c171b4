/*
 * Decides each navigation of the web view: stay for the own origin, open mailto/tel/http/https
 * externally after a user click, and refuse everything else.
 */
#include "app/navigation_policy.hpp"

#include <string>

#include "app/app_config.hpp"

namespace ordanex {
namespace {

// Returns an empty scheme when there is no colon, and an empty scheme matches none of the external
// schemes.
std::string lower_scheme(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(uri.substr(0, colon));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme;
}

}  // namespace

bool is_own_origin(std::string_view uri) {
  // A prefix check plus a boundary check: after kPageOrigin only the end of the URI or a path may
  // follow.
  if (!uri.starts_with(kPageOrigin)) return false;
  const std::string_view rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/';  // not "ordanex://localhost.evil"
}

NavigationVerdict decide_navigation(std::string_view uri, bool new_window, bool user_gesture) {
  // A new window is never allowed, even for the own origin; at most it is opened externally.
  if (!new_window && is_own_origin(uri)) return NavigationVerdict::kAllow;
  const std::string scheme = lower_scheme(uri);
  const bool external = scheme == "mailto" || scheme == "tel" || scheme == "http" || scheme == "https";
  return external && user_gesture ? NavigationVerdict::kOpenExternally : NavigationVerdict::kRefuse;
}

}  // namespace ordanex
