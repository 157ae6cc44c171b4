#pragma once
// Creating and removing folders, and asking whether something stands at a path.

#include <sys/types.h>

#include <filesystem>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"

namespace ordanex {

// Creates `path` and every missing ancestor with `mode` (less the umask).
// Succeeds when the folder already exists, also when another thread or
// process creates it meanwhile. Something else than a folder in the way
// gives Io with ENOTDIR. Every error names `path` itself. Thread-safe.
Status create_dir_all(const std::filesystem::path& path, mode_t mode, FileSystem& fs = real_file_system());

// Removes the folder at `path` if it holds nothing. Gives true when removed,
// false when it still holds something or is already gone. Never removes
// anything inside it, never follows a symbolic link (one gives Io with
// ENOTDIR). Thread-safe.
Result<bool> remove_dir_if_empty(const std::filesystem::path& path, FileSystem& fs = real_file_system());

// Whether anything (a dangling symbolic link too) stands at `path`. A missing
// ancestor counts as "nothing"; other failures (EACCES, EIO) are errors.
// The answer may be stale by the time the caller acts on it: writes go
// through the no-replace primitives, never through a check like this one.
Result<bool> path_exists(const std::filesystem::path& path, FileSystem& fs = real_file_system());

}  // namespace ordanex
