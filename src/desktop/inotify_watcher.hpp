#pragma once
// The directory watcher over inotify: every change below a folder becomes a
// "quorvane://watch" event.

#include <filesystem>
#include <memory>

#include "analysis/event_sink.hpp"
#include "base/app_error.hpp"
#include "state/watch_state.hpp"

namespace ordanex {

// Starts watching `path` on a thread of its own; destroying the watcher
// wakes that thread through an eventfd and joins it.
//
// `path` is made absolute against the current folder and watched where it
// leads (links, "." and ".." resolved): events name real paths. A folder is watched
// with every folder below it, at any depth, one inotify watch per folder;
// folders created or moved in later are added, and everything a new folder
// holds when its watch is added is reported as created (items may come in
// before the watch does). A regular
// file is watched through its folder (not the folders below), and only
// changes of that very name are reported. Anything else (also the empty
// path) fails with Internal "Input watch path is neither a file nor a
// directory.".
//
// Each change is sent at once, unmerged, as {kind, path} (watch_event.hpp)
// with the full path: created "Create(Any)", deleted "Remove(Any)",
// content or attributes changed "Modify(Any)"; a rename inside the watched
// tree gives "Modify(Name(From))" with the old path then
// "Modify(Name(To))" with the new one; an item moved out of the tree gives
// "Remove(Any)", one moved in "Create(Any)". Changes of the watched folder
// itself are not reported.
//
// When the kernel's event queue overflows, logs WARN "watch events were
// lost" {path}, watches the tree anew and sends one "Modify(Any)" for the
// watched folder, so the listener still learns that something changed.
// When the watched folder itself is removed or renamed (its path no longer
// names it), logs ERROR "watched folder removed or renamed, watching
// stopped" {path}, gives back every watch and its thread ends; the watcher
// object stays valid and running() is false from then on (also after its
// thread ended on a system error, "watch ended").
//
// Failures to start: Internal with the system's text ("No space left on
// device (os error 28)" when the per-user inotify watch limit is reached,
// also for a folder below the root). Folders that vanish or cannot be read
// while the tree is walked are skipped. A folder that cannot be watched
// while the watch runs (the limit again) is logged as WARN "cannot watch
// folder" {path, error}, and the rest goes on.
//
// A change that `own` holds as the running operation's own is not sent: a
// creation, change or arrival by renaming at a path it made, a removal or
// leaving by renaming at a path it took away (OwnChanges), whether the
// operation named it by where it leads or through `path`'s spelling.
// Nothing at or below `own`'s own folders (OwnChanges::own_folders, taken
// where they lead when the watch starts) is watched or sent. settle() reads
// the kernel's queue to its end on the watcher's thread and returns then,
// so that the operation's end can forget its record with none of its
// changes still unread.
//
// Events leave from the watcher's thread; `events` must be thread-safe.
Result<std::unique_ptr<DirectoryWatcher>> start_inotify_watcher(const std::filesystem::path& path,
                                                                std::shared_ptr<EventSink> events,
                                                                std::shared_ptr<const OwnChanges> own = nullptr);

// Starts inotify watchers whose events go to one sink. Thread-safe.
class InotifyWatcherLauncher final : public WatcherLauncher {
 public:
  explicit InotifyWatcherLauncher(std::shared_ptr<EventSink> events) : events_(std::move(events)) {}
  Result<std::unique_ptr<DirectoryWatcher>> start(const std::filesystem::path& folder,
                                                  std::shared_ptr<const OwnChanges> own) override {
    return start_inotify_watcher(folder, events_, std::move(own));
  }

 private:
  std::shared_ptr<EventSink> events_;
};

}  // namespace ordanex
