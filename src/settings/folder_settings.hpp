#pragma once
// The folders the settings name by path: where organized files go in the
// custom output mode, where sensitive files are kept, the watched folder
// and the tray's quick folder.

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace ordanex {

enum class FolderSetting {
  kCustomOutput,  // customOutputDir, used trimmed
  kVault,         // sensitiveVaultDir, used as stored
  kWatch,         // watchFolder, used trimmed
  kTrayQuick,     // trayQuickFolder, used trimmed
};

// True when `text` is an absolute path. A relative one would be taken from
// whatever folder the program happened to start in: "out" below it, ".."
// above it, "~/Sorted" a folder literally named "~". Pure.
bool is_absolute_folder_text(std::string_view text);

// InvalidInput naming the setting as the Settings page shows it, with the
// text that was refused: "The destination folder must be an absolute path:
// out". Pure.
AppError relative_folder_error(FolderSetting setting, std::string_view text);

// Checks a stored folder setting the way the program uses it: trimmed,
// except the vault folder, which is used exactly as stored. Absent and
// blank values pass (each has its own meaning: no folder, or the default
// one); any other text must be an absolute path, else relative_folder_error.
// Pure.
Status check_folder_setting(FolderSetting setting, const std::optional<std::string>& value);

}  // namespace ordanex
