#pragma once
// The watched folder: the live directory watcher and the folder it watches.

#include <filesystem>
#include <memory>
#include <optional>

#include "base/app_error.hpp"
#include "state/guarded.hpp"

namespace ordanex {

// A running recursive watcher of one folder; destroying it stops it. The
// desktop layer implements it over inotify.
class DirectoryWatcher {
 public:
  virtual ~DirectoryWatcher() = default;
  // False once the watch has ended by itself (the watched folder was
  // removed or renamed away): the watcher then watches nothing and only
  // waits to be destroyed. Thread-safe.
  virtual bool running() const { return true; }
};

// Starts watchers whose events go to the application's watch-event handler.
// Implementations must be thread-safe.
class WatcherLauncher {
 public:
  virtual ~WatcherLauncher() = default;
  // A watcher running on `folder`, or Internal with the watcher's error text.
  virtual Result<std::unique_ptr<DirectoryWatcher>> start(const std::filesystem::path& folder) = 0;
};

// The running watcher and the folder it watches, both empty at start. They
// share one lock and change together, so a folder is recorded exactly while
// a watcher runs on it.
struct WatchState {
  struct Watching {
    std::unique_ptr<DirectoryWatcher> watcher;
    std::optional<std::filesystem::path> folder;
  };
  Guarded<Watching> current;
};

// Stops the running watcher as stop_watcher does, then starts one on
// `folder` and records watcher and folder in one step. On failure gives the
// launcher's error and leaves no watcher running and no folder recorded; a
// relative `folder` fails so too, with InvalidInput (relative_folder_error),
// before the launcher is asked (an empty one is the launcher's to refuse).
// Two starts at once both succeed; the later one to record its watcher
// replaces the other's. Logs INFO "watch folder started" on success.
// Thread-safe; a replaced watcher is destroyed outside the lock.
Status start_watcher(WatchState& watch, WatcherLauncher& launcher, const std::filesystem::path& folder);

// Drops the running watcher, if any, and clears the recorded folder in one
// step. The watcher is destroyed outside the lock, so a watcher that waits
// for its thread cannot block readers of the state. Cannot fail;
// thread-safe.
void stop_watcher(WatchState& watch);

// A copy of the watched folder, or none. A watcher whose watch has ended by
// itself (running() false) counts as none: it is dropped here with its
// folder, as stop_watcher drops it. Thread-safe.
std::optional<std::filesystem::path> current_watch_folder(WatchState& watch);

// The file-manager entry for folders ("Organize with Ordanex"). The desktop
// layer implements it with freedesktop files; tests use a fake.
class ShellMenuIntegration {
 public:
  virtual ~ShellMenuIntegration() = default;
  // Installs the entries that start `program` on a folder; logs "shell
  // context menu registered". Internal with the reason on failure.
  virtual Status register_menu(const std::filesystem::path& program) = 0;
  // Removes the entries, ignoring failures; logs "shell context menu removed".
  virtual Status unregister_menu() = 0;
  // Whether the folder entry exists.
  virtual bool installed() const = 0;
};

}  // namespace ordanex
