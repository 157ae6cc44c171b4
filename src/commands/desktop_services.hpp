#pragma once
// What the desktop gives the commands: the directory watcher, the
// file-manager entry, showing a path in the file manager and thumbnails.
// The desktop layer provides the real ones; every member left empty is
// filled with a harmless stand-in by with_default_services(), so tests and
// the command driver run without a desktop.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "state/watch_state.hpp"

namespace ordanex {

// Shows a path in the file manager: a folder opened, a file with its folder
// opened and the file selected. Never opens a file with its default
// handler. Does not wait for the file manager. Thread-safe.
class PathRevealer {
 public:
  virtual ~PathRevealer() = default;
  // `path` exists (the caller checked) and `is_folder` tells which it is. A
  // failure to start the file manager is given as error_from_io gives it for
  // `path` (PathNotFound, PermissionDenied or Io).
  virtual Status reveal(const std::filesystem::path& path, bool is_folder) = 0;
};

// Makes small preview images. Thread-safe.
class ThumbnailMaker {
 public:
  virtual ~ThumbnailMaker() = default;
  // An image data URL ("data:image/jpeg;base64,...") for `path`, or none
  // when the file is no picture that can be shown or cannot be read.
  virtual std::optional<std::string> thumbnail(const std::filesystem::path& path) = 0;
};

// The desktop services the command bodies use. Shared, so the command
// runtime, workers and the window shell may hold the same objects.
struct DesktopServices {
  // Starts directory watchers whose events reach the page as
  // "quorvane://watch" (the real one is built with the event sink).
  std::shared_ptr<WatcherLauncher> watcher_launcher;
  // The file-manager entry for folders.
  std::shared_ptr<ShellMenuIntegration> shell_menu;
  std::shared_ptr<PathRevealer> revealer;
  std::shared_ptr<ThumbnailMaker> thumbnails;
  // The path of the running program, for the file-manager entry; empty
  // means running_executable_path (/proc/self/exe).
  std::function<Result<std::filesystem::path>()> executable_path;
};

// Stand-ins, each harmless and thread-safe:
//  - the watcher launcher starts a watcher that watches nothing (so the
//    watch state still records the folder);
//  - the file-manager entry only remembers, in memory, whether it is
//    installed;
//  - the revealer does nothing and succeeds;
//  - the thumbnail maker gives none.
std::shared_ptr<WatcherLauncher> make_null_watcher_launcher();
std::shared_ptr<ShellMenuIntegration> make_memory_shell_menu();
std::shared_ptr<PathRevealer> make_null_revealer();
std::shared_ptr<ThumbnailMaker> make_null_thumbnail_maker();

// `services` with every empty member replaced by its stand-in above (and
// executable_path by running_executable_path).
DesktopServices with_default_services(DesktopServices services);

}  // namespace ordanex
