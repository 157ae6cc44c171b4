#pragma once
// Renaming without ever replacing what stands at the destination.

#include <filesystem>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"

namespace ordanex {

// Renames `from` to `to`, failing when anything stands at `to`, also
// something that appeared after the caller looked. Three ways, the first
// the file system takes:
//  1. renameat2 with RENAME_NOREPLACE: the check and the rename are one
//     system call;
//  2. where that is refused (EINVAL) and `from` is not a folder: a link
//     `to` -> `from`, then `from` removed (link never replaces either);
//  3. where links are refused too (EPERM, EOPNOTSUPP, ENOSYS), as on exFAT
//     or FAT through FUSE and on network mounts: `to` is claimed by
//     creating it empty (O_CREAT|O_EXCL, which fails with EEXIST when
//     anything is there; a name found held is refused before any claim),
//     and `from` is renamed over that placeholder, after a look that it is
//     still ours. `claims` (when given) is told just before the claim, so
//     a recovery after a kill knows the empty file is ours; a failure
//     removes the placeholder it made, while it is still that empty file,
//     and nothing else.
// The ways a file system refused are remembered per device
// (FileSystem::refused_placing) and not tried again there; until any
// refusal, nothing but the first way's one call is made.
// Gives EEXIST when `to` exists and EXDEV when the two lie on different
// file systems; never copies. On failure `from` is where it was and `to`
// is as it was. Thread-safe; touches nothing but the two paths.
class ClaimWatch;
OsStatus rename_noreplace_os(const std::filesystem::path& from, const std::filesystem::path& to, FileSystem& fs,
                             ClaimWatch* claims);

// rename_noreplace_os with the error as an AppError: Io{to, EEXIST} when the
// destination exists, Io{from, EXDEV} across file systems; the path named is
// the one the failure concerns (a missing `from` is PathNotFound(from), a
// missing destination folder PathNotFound(to)).
Status rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to,
                        FileSystem& fs = real_file_system(), ClaimWatch* claims = nullptr);

// Told of each name a placing claims by creating it (the third way of
// rename_noreplace_os), so the record of the run the placing belongs to
// can note the claim down before it is made. Handed to every placing that
// such a record follows, down to the rename itself; a placing given none
// (a program's own data file) claims unnoted.
class ClaimWatch {
 public:
  virtual ~ClaimWatch() = default;
  // `to` is about to be created empty and then replaced by the file placed
  // there. A failure stops the placing before the claim, with EIO.
  virtual Status claiming(const std::filesystem::path& to) = 0;
};

// The AppError for a failed no-replace rename, naming the path it concerns.
AppError rename_error(const std::filesystem::path& from, const std::filesystem::path& to, int errno_value,
                      FileSystem& fs);

}  // namespace ordanex
