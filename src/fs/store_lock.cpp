/*
 * Takes a store's write lock as an exclusive flock on a sibling ".lock" file, creating the folder
 * and the file as needed. If any step fails, it falls back to a per-path lock inside this process.
 * Only once the flock is held does it clear the store's leftover temporary files. The descriptor
 * kept in the returned StoreLock holds the flock until the lock is destroyed.
 */
#include "fs/store_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include "base/app_error.hpp"
#include "base/log.hpp"
#include "fs/atomic_write.hpp"
#include "fs/folders.hpp"
#include "fs/path_lock.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kLogTarget = "quorvane_lib::fs";
constexpr mode_t kDataFolderMode = 0700;
constexpr mode_t kLockFileMode = 0600;

}  // namespace

StoreLock::StoreLock() = default;
StoreLock::StoreLock(StoreLock&&) noexcept = default;
StoreLock& StoreLock::operator=(StoreLock&&) noexcept = default;
StoreLock::~StoreLock() = default;  // closing the descriptor releases the flock

std::filesystem::path store_lock_path(const std::filesystem::path& store) {
  std::filesystem::path lock = store;
  lock += ".lock";
  return lock;
}

StoreLock lock_store(const std::filesystem::path& store, FileSystem& fs) {
  const std::filesystem::path path = store_lock_path(store);
  StoreLock lock;
  std::string error;
  // A bare name such as "counter.json" has an empty parent, so the current folder is used instead.
  const std::filesystem::path folder = store.parent_path().empty() ? "." : store.parent_path();
  if (auto made = create_dir_all(folder, kDataFolderMode, fs); !made) {
    error = format_app_error(made.error());
  } else if (auto fd = fs.open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockFileMode); !fd) {
    error = SourceError::from_errno(fd.error()).text();
  } else if (auto locked = fs.flock(fd->get(), LOCK_EX); !locked) {
    error = SourceError::from_errno(locked.error()).text();
  } else {
    lock.fd_ = std::move(*fd);
    // Every writer of the store holds this lock, so what a writer killed
    // mid-write left beside it can go now.
    if (const std::size_t removed = remove_leftover_temp_files(store, fs); removed > 0) {
      log::info(kLogTarget, "removed leftover temporary files",
                {log::field("path", store.string()), log::field("count", removed)});
    }
    return lock;
  }
  log::warn(kLogTarget, "store lock unavailable, locking this process only",
            {log::field("path", path.string()), log::field("error", error)});
  lock.in_process_ = std::make_unique<PathLock>(path);
  return lock;
}

}  // namespace ordanex
