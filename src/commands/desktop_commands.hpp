#pragma once
// The desktop and maintenance commands, and the desktop services of the
// running application.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/event_sink.hpp"
#include "base/app_error.hpp"
#include "commands/desktop_services.hpp"
#include "state/app_state.hpp"

namespace ordanex {

// The real desktop services: the inotify watcher sending
// "quorvane://watch" to `events`, the file-manager entry below
// `data_home` (user_data_home() when none; without one, installing fails
// with Internal and the entry reads as not installed), reveal through the
// session bus's file manager, and thumbnails. The executable path is left
// empty (with_default_services fills it).
DesktopServices make_linux_desktop_services(std::shared_ptr<EventSink> events,
                                            std::optional<std::filesystem::path> data_home = std::nullopt);

// reveal_path: resolves `path` as received through every link into one
// real path and reads its metadata; when that fails, PathNotFound for
// `path` (not logged). Otherwise asks `revealer` to show the resolved path
// as a folder or a file; its failure is logged
// (log_command_failure, context "reveal_path") and returned. On success
// logs DEBUG "opening path in file explorer" {path} (target
// quorvane_lib::commands). Reply null.
Status reveal_path(std::string_view path, PathRevealer& revealer);

// clear_scan_cache: replaces scan_cache.json in the data folder with a
// cache without entries (creating it when missing), holding the cache's
// store lock. Gives the write's error, not logged. Does not look at a
// running analysis, which writes its own entries again when it ends.
Status clear_scan_cache(const AppState& state);

// Where a started watch runs.
enum class WatchPlace { kHere, kOtherWindow };

// start_watch_folder: trims `folder` and starts watching it in place of
// any running watch (start_watcher; no check of its own, not even for
// emptiness). While another process of the user holds the watch, that is
// no failure: logs INFO "the watch runs in another window" {path}, gives
// kOtherWindow (reply "elsewhere"; otherwise null), and this process takes
// the watch over when that one lets it go (start_watcher's takeover). Any
// other failure is logged (context "start_watch_folder") and returned; the
// state is then idle.
Result<WatchPlace> start_watch_folder(const AppState& state, WatcherLauncher& launcher, std::string_view folder);

// stop_watch_folder: stops any watch; stopping when nothing is watched is
// no error. Never fails.
void stop_watch_folder(const AppState& state);

// install_shell_integration: the program's path from `executable_path`
// (its failure is returned, not logged), then installs the file-manager
// entry with it; an installation failure is logged (context
// "install_shell_integration") and returned, entries written before it
// staying.
Status install_shell_integration(ShellMenuIntegration& shell_menu,
                                 const std::function<Result<std::filesystem::path>()>& executable_path);

// uninstall_shell_integration: removes the entry, ignoring failures.
void uninstall_shell_integration(ShellMenuIntegration& shell_menu);

// The reply of get_thumbnail: the data URL as a JSON string, or null.
// Never fails.
std::string get_thumbnail_reply(ThumbnailMaker& thumbnails, std::string_view path);

}  // namespace ordanex
