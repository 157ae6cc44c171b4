#include "state/watch_state.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

#include "base/log.hpp"
#include "fs/folders.hpp"
#include "fs/real_location.hpp"
#include "settings/folder_settings.hpp"
#include "state/watch_takeover.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kLogTarget = "quorvane_lib::features::watch";

// The watch lock for a new watcher: the one this process holds, else a new
// flock on the lock file. Null when the state has no lock file or the file
// cannot be used (logged); kWatchedElsewhere while another process holds it.
Result<std::shared_ptr<const UniqueFd>> take_watch_lock(WatchState& watch) {
  if (!watch.lock_file) return std::shared_ptr<const UniqueFd>();
  auto held = watch.held_lock.lock();
  if (auto lock = held->lock()) return lock;
  const std::filesystem::path& path = *watch.lock_file;
  std::string error;
  if (auto fd = open_watch_lock_file(path); !fd) {
    error = std::move(fd.error());
  } else if (auto locked = real_file_system().flock(fd->get(), LOCK_EX | LOCK_NB); !locked) {
    if (locked.error() == EWOULDBLOCK) return fail(errors::Internal{std::string(kWatchedElsewhere)});
    error = SourceError::from_errno(locked.error()).text();
  } else {
    auto lock = std::make_shared<const UniqueFd>(std::move(*fd));
    *held = lock;
    return lock;
  }
  log::warn(kLogTarget, "watch lock unavailable", {log::field("path", path.string()), log::field("error", error)});
  return std::shared_ptr<const UniqueFd>();
}

}  // namespace

std::expected<UniqueFd, std::string> open_watch_lock_file(const std::filesystem::path& path) {
  FileSystem& fs = real_file_system();
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  if (auto made = create_dir_all(folder, 0700, fs); !made) return std::unexpected(format_app_error(made.error()));
  auto fd = fs.open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (!fd) return std::unexpected(SourceError::from_errno(fd.error()).text());
  return std::move(*fd);
}

bool is_watched_elsewhere(const AppError& error) {
  const auto* internal = std::get_if<errors::Internal>(&error.value());
  return internal != nullptr && internal->reason == kWatchedElsewhere;
}

Status start_watcher(WatchState& watch, WatcherLauncher& launcher, const std::filesystem::path& folder) {
  // The lock held now stays through the change of folder: another process
  // waiting for it must not take it in between.
  const std::shared_ptr<const UniqueFd> kept = watch.current.lock()->lock;
  stop_watcher(watch);
  // Its events start organizing runs of the folder: a relative one would
  // be whatever folder the program was started in.
  if (!folder.empty() && !folder.is_absolute()) {
    return fail(relative_folder_error(FolderSetting::kWatch, folder.native()));
  }
  auto lock = take_watch_lock(watch);
  if (!lock) {
    if (watch.takeover && is_watched_elsewhere(lock.error())) watch.takeover->wait_for(folder);
    return fail(lock.error());
  }
  // Created without the lock: starting a watcher walks the whole tree.
  auto started = launcher.start(folder, watch.own);
  if (!started) return fail(started.error());
  std::filesystem::path leads_to = folder.empty() ? folder : real_location(folder, real_file_system());
  std::unique_ptr<DirectoryWatcher> replaced;
  std::shared_ptr<const UniqueFd> replaced_lock;
  {
    auto current = watch.current.lock();
    replaced = std::exchange(current->watcher, std::move(*started));
    current->folder = std::move(leads_to);
    replaced_lock = std::exchange(current->lock, std::move(*lock));
  }
  replaced.reset();
  log::info("quorvane_lib::features::watch", "watch folder started");
  return {};
}

void stop_watcher(WatchState& watch) {
  if (watch.takeover) watch.takeover->cancel();
  std::unique_ptr<DirectoryWatcher> running;
  std::shared_ptr<const UniqueFd> lock;
  {
    auto current = watch.current.lock();
    running = std::move(current->watcher);
    current->folder.reset();
    lock = std::move(current->lock);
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
      current->lock.reset();
    }
    folder = current->folder;
  }
  // Its thread has ended: destroying it only joins that thread.
  ended.reset();
  return folder;
}

}  // namespace ordanex
