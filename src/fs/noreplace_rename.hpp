#pragma once
// Renaming without ever replacing what stands at the destination.

#include <filesystem>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"

namespace ordanex {

// Renames `from` to `to` in one step, failing when anything stands at `to`,
// also something that appeared after the caller looked: the check and the
// rename are one system call (renameat2 with RENAME_NOREPLACE). Where the
// file system cannot do that (EINVAL) and `from` is not a folder, it links
// `to` to `from` and then removes `from`; link never replaces either. Gives
// EEXIST when `to` exists and EXDEV when the two lie on different file
// systems; never copies. On failure `from` is where it was and `to` is
// untouched. Thread-safe; touches nothing but the two paths.
OsStatus rename_noreplace_os(const std::filesystem::path& from, const std::filesystem::path& to, FileSystem& fs);

// rename_noreplace_os with the error as an AppError: Io{to, EEXIST} when the
// destination exists, Io{from, EXDEV} across file systems; the path named is
// the one the failure concerns (a missing `from` is PathNotFound(from), a
// missing destination folder PathNotFound(to)).
Status rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to,
                        FileSystem& fs = real_file_system());

// The AppError for a failed no-replace rename, naming the path it concerns.
AppError rename_error(const std::filesystem::path& from, const std::filesystem::path& to, int errno_value,
                      FileSystem& fs);

}  // namespace ordanex
