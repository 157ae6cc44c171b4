#pragma once
// One process-wide lock per path, for writers that share a temporary file.

#include <filesystem>
#include <string>

namespace ordanex {

// Holds the lock of one path from construction until destruction; a second
// PathLock of the same path, in any thread, waits until then. Paths are
// compared by their absolute, lexically normal form (symbolic links and hard
// links are not resolved). Locks only this process, not other processes.
// Not re-entrant: taking the lock of a path the same thread already holds
// deadlocks. The table keeps an entry only while someone holds or waits for
// it, so it does not grow with the number of paths ever locked.
class PathLock {
 public:
  explicit PathLock(const std::filesystem::path& path);
  ~PathLock();
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;

  struct Entry;  // opaque: one slot of the process-wide table

 private:
  std::string key_;
  Entry* entry_;
};

}  // namespace ordanex
