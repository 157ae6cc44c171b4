#pragma once
// "Organize with Ordanex" in the file managers of the current user.

#include <filesystem>
#include <optional>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "state/app_paths.hpp"
#include "state/watch_state.hpp"

namespace ordanex {

// The user's data folder for shared desktop files: $XDG_DATA_HOME when it
// is absolute, else $HOME/.local/share; none when neither is usable.
std::optional<std::filesystem::path> user_data_home(const EnvironmentLookup& env = process_environment());

// The entry as three files below `data_home` (desktop_entry_text.hpp), each
// written whole through write_file_atomic:
//   applications/com.vindrel.ordanex.organize.desktop      (the folder entry)
//   nemo/actions/com.vindrel.ordanex.organize.nemo_action   (folder background)
//   kio/servicemenus/com.vindrel.ordanex.organize.desktop  (folder menu; made
//                                                           executable, as
//                                                           that reader asks)
// Thread-safe; two calls at once may interleave their files.
class FileManagerEntry final : public ShellMenuIntegration {
 public:
  explicit FileManagerEntry(std::filesystem::path data_home, FileSystem& fs = real_file_system());

  // Writes the three files in the order above, stopping at the first
  // failure (files written before it stay). A program path that cannot go
  // into an Exec key is refused before anything is written. Failures are
  // Internal with the reason ("Permission denied: /x/applications/..."). On
  // success logs INFO "shell context menu registered" (target
  // quorvane_lib::features::shell). Writing again replaces the files.
  Status register_menu(const std::filesystem::path& program) override;

  // Removes the three files, ignoring every failure (also files that are
  // not there), then logs INFO "shell context menu removed". Never fails.
  Status unregister_menu() override;

  // Whether the folder entry exists.
  bool installed() const override;

  std::filesystem::path folder_entry_path() const;
  std::filesystem::path background_action_path() const;
  std::filesystem::path service_menu_path() const;

 private:
  std::filesystem::path data_home_;
  FileSystem& fs_;
};

}  // namespace ordanex
