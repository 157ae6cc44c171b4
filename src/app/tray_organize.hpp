#pragma once
// What the tray's "Quick organize" asks the page to organize.

#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.hpp"

namespace ordanex {

inline constexpr std::string_view kTrayOrganizeEvent = "quorvane://tray-organize";

// The stored trayQuickFolder when it is set (an empty text counts as set,
// used as stored), else the launch folder, else none. Takes the settings
// lock, and the launch-folder lock inside it. Any thread.
std::optional<std::string> tray_quick_folder(const AppState& state);

// {"autoExecute":true,"folder":<folder>} as compact JSON.
std::string tray_organize_payload(std::string_view folder);

}  // namespace ordanex
