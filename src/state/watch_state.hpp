#pragma once
// The watched folder: the live directory watcher, the folder it watches, and
// the changes the running operation makes itself.

#include <cstdint>
#include <filesystem>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "fs/unique_fd.hpp"
#include "state/guarded.hpp"
#include "state/own_changes.hpp"

namespace ordanex {

class WatchTakeover;

// A running recursive watcher of one folder; destroying it stops it. The
// desktop layer implements it over inotify.
class DirectoryWatcher {
 public:
  virtual ~DirectoryWatcher() = default;
  // False once the watch has ended by itself (the watched folder was
  // removed or renamed away): the watcher then watches nothing and only
  // waits to be destroyed. Thread-safe.
  virtual bool running() const { return true; }
  // Returns once every change made before the call has been handled: sent,
  // or dropped as the running operation's own. Returns at once when the
  // watch has ended. Thread-safe.
  virtual void settle() {}
};

// Starts watchers whose events go to the application's watch-event handler.
// Implementations must be thread-safe.
class WatcherLauncher {
 public:
  virtual ~WatcherLauncher() = default;
  // A watcher running on `folder`, or Internal with the watcher's error text.
  // The watcher drops the changes that `own` holds as the running
  // operation's own.
  virtual Result<std::unique_ptr<DirectoryWatcher>> start(const std::filesystem::path& folder,
                                                          std::shared_ptr<const OwnChanges> own) = 0;
};

// The running watcher and the folder it watches, both empty at start. They
// share one lock and change together, so a folder is recorded exactly while
// a watcher runs on it.
struct WatchState {
  struct Watching {
    std::unique_ptr<DirectoryWatcher> watcher;
    std::optional<std::filesystem::path> folder;
    std::shared_ptr<const UniqueFd> lock;  // the watch lock, while lock_file is set
    // Counts the stops asked for, each start's own included: a start
    // taken over later records its watcher only while no stop or start
    // was asked after the one it serves.
    std::uint64_t requests = 0;
  };
  Guarded<Watching> current;
  // What the running operation changed itself; every watcher started on
  // this state drops those changes.
  std::shared_ptr<OwnChanges> own = std::make_shared<OwnChanges>();
  // A file that the watching process holds an exclusive flock on, so that
  // one process of the user watches at a time: another process's watch
  // would take this one's runs for arrivals. The system releases it when
  // the process ends. None: no such rule (set at start-up).
  std::optional<std::filesystem::path> lock_file;
  // The lock this process holds, shared by its watchers while any lives.
  Guarded<std::weak_ptr<const UniqueFd>> held_lock;
  // Waits for the lock while another process holds it, and watches when
  // that process lets it go. None: a start that finds the lock held only
  // fails. Set at start-up, before any start; destroyed first.
  std::shared_ptr<WatchTakeover> takeover;
};

// The watch lock file opened for locking (its folder and the file made
// when missing), or the system's text when it cannot be used.
std::expected<UniqueFd, std::string> open_watch_lock_file(const std::filesystem::path& path);

// The reason start_watcher gives when another process holds the watch lock.
inline constexpr std::string_view kWatchedElsewhere = "the watch runs in another window";
// Whether `error` is start_watcher's refusal because another process watches.
bool is_watched_elsewhere(const AppError& error);

// An operation's own changes, from its start to its end. fs() records every
// path the operation changes through it, so the watcher drops the events of
// those changes and reports only what arrives meanwhile. The end waits
// until the watcher has handled every change made so far (settle), under
// the state's lock so that no stop or start comes between, and then
// forgets the record: a later change at those paths counts again. Lives on
// the operation's worker, one at a time (the busy flag makes sure).
class OwnChangesScope {
 public:
  explicit OwnChangesScope(WatchState& watch, FileSystem& base = real_file_system())
      : watch_(watch), fs_(base, *watch.own) {}
  OwnChangesScope(const OwnChangesScope&) = delete;
  OwnChangesScope& operator=(const OwnChangesScope&) = delete;
  ~OwnChangesScope();

  FileSystem& fs() { return fs_; }

 private:
  WatchState& watch_;
  MarkingFileSystem fs_;
};

// Stops the running watcher as stop_watcher does, then starts one on
// `folder` and records watcher and folder (where it leads: real_location)
// in one step. With a lock_file, the watcher first takes the watch lock
// (the folder and file are made when missing; a flock without waiting);
// while another process holds it, fails with Internal kWatchedElsewhere
// and the launcher is not asked, and the state's takeover (when set) waits
// for the lock to watch `folder` then; when the file cannot be used, logs WARN
// "watch lock unavailable" {path, error} and watches without it. On
// failure gives the launcher's error and leaves no watcher running and no
// folder recorded; a relative `folder` fails so too, with InvalidInput
// (relative_folder_error), before the launcher is asked (an empty one is
// the launcher's to refuse).
// Two starts at once both succeed; the later one to record its watcher
// replaces the other's. Logs INFO "watch folder started" on success.
// Thread-safe; a replaced watcher is destroyed outside the lock.
Status start_watcher(WatchState& watch, WatcherLauncher& launcher, const std::filesystem::path& folder);

// The start that a takeover makes for the start numbered `request` (the
// count of WatchState::Watching::requests that start left), once this
// process holds the watch lock: as start_watcher without its stop, with
// the lock the state holds. Once the watcher is ready, the count is read
// again under the state's lock: when a stop or start was asked meanwhile
// (the switch turned off, another folder chosen), the new watcher is
// dropped, nothing is recorded and the result is false; the latest request
// stands. Logs INFO "watch folder started" when it records.
Result<bool> start_watcher_for_request(WatchState& watch, WatcherLauncher& launcher,
                                       const std::filesystem::path& folder, std::uint64_t request);

// Drops the running watcher, if any, and clears the recorded folder in one
// step, and ends any wait of the takeover; the watch lock goes with the
// last watcher. The watcher is destroyed outside the lock, so a watcher that waits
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
