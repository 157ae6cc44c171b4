/*
 * Chooses the folder the tray's quick organize runs in and builds the JSON payload the tray sends
 * to the page for it.
 */
#include "app/tray_organize.hpp"

#include "base/json_writer.hpp"
#include "settings/folder_settings.hpp"

namespace ordanex {

Result<std::optional<std::string>> tray_quick_folder(const AppState& state) {
  auto settings = state.settings->lock();
  if (settings->tray_quick_folder.has_value()) {
    if (auto absolute = check_folder_setting(FolderSetting::kTrayQuick, settings->tray_quick_folder); !absolute) {
      return fail(std::move(absolute.error()));
    }
    return *settings->tray_quick_folder;
  }
  // Reached only when nothing is stored; returns a copy of whatever the launch folder holds, none
  // included.
  return *state.launch_folder->lock();
}

std::string tray_organize_payload(std::string_view folder) {
  std::string out = "{\"autoExecute\":true,\"folder\":";
  append_json_quoted(out, folder);
  out += '}';
  return out;
}

}  // namespace ordanex
