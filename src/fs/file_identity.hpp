#pragma once
// Telling whether the file at a path is still the one seen earlier.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"

namespace ordanex {

// What makes a file "the same file, unchanged" for deciding to delete it:
// where it lives (device, inode), how long it is and when its content last
// changed (to the nanosecond).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_seconds = 0;
  std::int64_t mtime_nanoseconds = 0;

  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& info);

// Whether the entry at `path` itself (a symbolic link is not followed) has
// `identity`. Nothing at the path gives false; other failures are errors.
// The answer describes one moment: a writer may change the file just after.
// Thread-safe.
Result<bool> same_file_identity(const std::filesystem::path& path, const FileIdentity& identity,
                                FileSystem& fs = real_file_system());

}  // namespace ordanex
