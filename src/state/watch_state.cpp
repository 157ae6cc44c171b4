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

namespace {

// Drops the running watcher and clears the folder, as one more request;
// gives the count of requests this one left.
std::uint64_t stop_and_count(WatchState& watch) {
  if (watch.takeover) watch.takeover->cancel();
  std::unique_ptr<DirectoryWatcher> running;
  std::shared_ptr<const UniqueFd> lock;
  std::uint64_t request = 0;
  {
    auto current = watch.current.lock();
    running = std::move(current->watcher);
    current->folder.reset();
    lock = std::move(current->lock);
    request = ++current->requests;
  }
  running.reset();
  return request;
}

// Starts a watcher on `folder` with the watch lock and records both. With
// `as_of`, records only while no request came after that one (else false,
// the watcher dropped); without, the last to record wins. While another
// process holds the lock, fails with kWatchedElsewhere.
Result<bool> launch_and_record(WatchState& watch, WatcherLauncher& launcher, const std::filesystem::path& folder,
                               std::optional<std::uint64_t> as_of) {
  // Its events start organizing runs of the folder: a relative one would
  // be whatever folder the program was started in.
  if (!folder.empty() && !folder.is_absolute()) {
    return fail(relative_folder_error(FolderSetting::kWatch, folder.native()));
  }
  auto lock = take_watch_lock(watch);
  if (!lock) return fail(lock.error());
  // Created without the lock: starting a watcher walks the whole tree.
  auto started = launcher.start(folder, watch.own);
  if (!started) return fail(started.error());
  std::filesystem::path leads_to = folder.empty() ? folder : real_location(folder, real_file_system());
  std::unique_ptr<DirectoryWatcher> replaced;
  std::shared_ptr<const UniqueFd> replaced_lock;
  {
    auto current = watch.current.lock();
    if (as_of && current->requests != *as_of) {
      replaced = std::move(*started);
    } else {
      replaced = std::exchange(current->watcher, std::move(*started));
      current->folder = std::move(leads_to);
      replaced_lock = std::exchange(current->lock, std::move(*lock));
      as_of.reset();
    }
  }
  replaced.reset();
  if (as_of) return false;
  log::info(kLogTarget, "watch folder started");
  return true;
}

}  // namespace

Status start_watcher(WatchState& watch, WatcherLauncher& launcher, const std::filesystem::path& folder) {
  // The lock held now stays through the change of folder: another process
  // waiting for it must not take it in between.
  const std::shared_ptr<const UniqueFd> kept = watch.current.lock()->lock;
  const std::uint64_t request = stop_and_count(watch);
  auto started = launch_and_record(watch, launcher, folder, std::nullopt);
  if (!started) {
    if (watch.takeover && is_watched_elsewhere(started.error())) watch.takeover->wait_for(folder, request);
    return fail(started.error());
  }
  return {};
}

Result<bool> start_watcher_for_request(WatchState& watch, WatcherLauncher& launcher,
                                       const std::filesystem::path& folder, std::uint64_t request) {
  if (watch.current.lock()->requests != request) return false;
  return launch_and_record(watch, launcher, folder, request);
}

void stop_watcher(WatchState& watch) { (void)stop_and_count(watch); }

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
