#pragma once
// What the tray's "Quick organize" asks the page to organize.

#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.hpp"

namespace ordanex {

inline constexpr std::string_view kTrayOrganizeEvent = "quorvane://tray-organize";

// The stored trayQuickFolder when it is set (an empty text counts as set,
// used as stored), else the launch folder, else none. A stored folder that
// is neither blank nor an absolute path once trimmed is refused with
// InvalidInput (relative_folder_error): a quick organize applies its plan
// unreviewed, and must never do so in whatever folder the program was
// started in. Takes the settings lock, and the launch-folder lock inside it.
// Any thread.
Result<std::optional<std::string>> tray_quick_folder(const AppState& state);

// {"autoExecute":true,"folder":<folder>} as compact JSON.
std::string tray_organize_payload(std::string_view folder);

}  // namespace ordanex
