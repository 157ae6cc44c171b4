#include "state/watch_state.hpp"

#include <utility>

#include "base/log.hpp"
#include "settings/folder_settings.hpp"

namespace ordanex {

Status start_watcher(WatchState& watch, WatcherLauncher& launcher, const std::filesystem::path& folder) {
  stop_watcher(watch);
  // Its events start organizing runs of the folder: a relative one would
  // be whatever folder the program was started in.
  if (!folder.empty() && !folder.is_absolute()) {
    return fail(relative_folder_error(FolderSetting::kWatch, folder.native()));
  }
  // Created without the lock: starting a watcher walks the whole tree.
  auto started = launcher.start(folder, watch.own);
  if (!started) return fail(started.error());
  std::unique_ptr<DirectoryWatcher> replaced;
  {
    auto current = watch.current.lock();
    replaced = std::exchange(current->watcher, std::move(*started));
    current->folder = folder;
  }
  replaced.reset();
  log::info("quorvane_lib::features::watch", "watch folder started");
  return {};
}

void stop_watcher(WatchState& watch) {
  std::unique_ptr<DirectoryWatcher> running;
  {
    auto current = watch.current.lock();
    running = std::move(current->watcher);
    current->folder.reset();
  }
  running.reset();
}

OwnChangesScope::~OwnChangesScope() {
  {
    auto current = watch_.current.lock();
    if (current->watcher) current->watcher->settle();
  }
  watch_.own->forget();
}

std::optional<std::filesystem::path> current_watch_folder(WatchState& watch) {
  std::unique_ptr<DirectoryWatcher> ended;
  std::optional<std::filesystem::path> folder;
  {
    auto current = watch.current.lock();
    if (current->watcher && !current->watcher->running()) {
      ended = std::move(current->watcher);
      current->folder.reset();
    }
    folder = current->folder;
  }
  // Its thread has ended: destroying it only joins that thread.
  ended.reset();
  return folder;
}

}  // namespace ordanex
