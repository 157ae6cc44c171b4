#pragma once
// One writer at a time for a data file that several processes update.

#include <filesystem>
#include <memory>

#include "fs/file_system.hpp"
#include "fs/unique_fd.hpp"

namespace ordanex {

class PathLock;

// Held across one load, change and save of a store (settings, presets, the
// rule files, the scan cache), so that two updates, from two processes or
// two threads, never lose one another. Move-only; released on destruction.
class StoreLock {
 public:
  StoreLock();
  StoreLock(StoreLock&&) noexcept;
  StoreLock& operator=(StoreLock&&) noexcept;
  ~StoreLock();

  // Whether other processes are excluded too (false: only this process's
  // threads are, the lock file could not be used).
  bool across_processes() const { return fd_.valid(); }

 private:
  friend StoreLock lock_store(const std::filesystem::path& store, FileSystem& fs);
  UniqueFd fd_;
  std::unique_ptr<PathLock> in_process_;
};

// Takes the lock of the store at `store`, waiting while anyone else holds
// it: an exclusive flock on "<store's name>.lock" beside it (the folder is
// created with mode 0700 when missing, the lock file with mode 0600; a
// symbolic link there is never followed). The lock file stays in place
// afterwards. Once locked, it removes the temporary files writers of the
// store killed mid-write left beside it (remove_leftover_temp_files; INFO
// "removed leftover temporary files" {path, count}). Never fails: when the
// lock file cannot be created or locked, it logs WARN "store lock
// unavailable, locking this process only" {path, error} and excludes this
// process's other threads only. Not re-entrant: a thread that takes a
// store's lock twice waits for itself forever. Thread-safe.
[[nodiscard]] StoreLock lock_store(const std::filesystem::path& store, FileSystem& fs = real_file_system());

// The lock file of `store` ("settings.json" -> "settings.json.lock"). Pure.
std::filesystem::path store_lock_path(const std::filesystem::path& store);

}  // namespace ordanex
