#include "state/watch_state.hpp"

#include "base/log.hpp"

namespace ordanex {

Status start_watcher(WatchState& watch, WatcherLauncher& launcher, const std::filesystem::path& folder) {
  stop_watcher(watch);
  auto started = launcher.start(folder);
  if (!started) return fail(started.error());
  {
    auto slot = watch.watcher.lock();
    *slot = std::move(*started);
  }
  *watch.folder.lock() = folder;
  log::info("quorvane_lib::features::watch", "watch folder started", {log::field("path", folder.string())});
  return {};
}

void stop_watcher(WatchState& watch) {
  std::unique_ptr<DirectoryWatcher> running;
  {
    auto slot = watch.watcher.lock();
    running = std::move(*slot);
  }
  watch.folder.lock()->reset();
  running.reset();
}

std::optional<std::filesystem::path> current_watch_folder(WatchState& watch) { return *watch.folder.lock(); }

}  // namespace ordanex
