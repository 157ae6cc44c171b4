#pragma once
// Showing a file or folder to the user in their file manager.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/app_error.hpp"

namespace ordanex {

// Opens the folder named by a file URI with the desktop's folder handler.
// Gives the handler's failure text, or nothing.
using FolderOpener = std::function<std::expected<void, std::string>(const std::string& folder_uri)>;

// Opens `folder_uri` with the default application for folders, passing
// over this program's own folder entry should it be that default (it
// would start a new organizing window instead of showing the folder).
std::expected<void, std::string> open_folder_with_default_handler(const std::string& folder_uri);

// Shows paths through org.freedesktop.FileManager1 on the session bus: a
// folder with ShowFolders, anything else with ShowItems (its folder opened
// and the item selected). When the bus or the service is not there or the
// call fails, opens the folder itself (a file's containing folder) with
// the FolderOpener. Paths travel only as percent-encoded file URIs, so a
// name with a line break or a leading "-" is never read as anything else,
// and a file is never opened with its own default handler (that could run
// a script or an entry). Thread-safe.
class FileManagerRevealer {
 public:
  // `bus_address` names a private bus (tests); none means the session bus
  // the process shares, when one is configured (DBUS_SESSION_BUS_ADDRESS
  // or $XDG_RUNTIME_DIR/bus): a bus is never launched for this.
  explicit FileManagerRevealer(std::optional<std::string> bus_address = std::nullopt,
                               FolderOpener opener = open_folder_with_default_handler);

  // Shows `path` (made absolute against the current folder); `is_folder`
  // says which of the two ways. Waits for the file manager's answer to the
  // call (at most 10 s), not for its window. When neither way works, gives
  // Io for `path` carrying the folder handler's text, and logs nothing.
  Status reveal(const std::filesystem::path& path, bool is_folder) const;

 private:
  std::optional<std::string> bus_address_;
  FolderOpener opener_;
};

}  // namespace ordanex
