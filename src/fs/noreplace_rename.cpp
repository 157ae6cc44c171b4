#include "fs/noreplace_rename.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace ordanex {
namespace {

OsStatus link_then_unlink(const std::filesystem::path& from, const std::filesystem::path& to, FileSystem& fs) {
  if (auto linked = fs.link(from, to); !linked) return linked;
  if (auto unlinked = fs.unlink(from); !unlinked) {
    // `to` is a second name of the very same file, so dropping it loses nothing.
    (void)fs.unlink(to);
    return unlinked;
  }
  return {};
}

}  // namespace

OsStatus rename_noreplace_os(const std::filesystem::path& from, const std::filesystem::path& to, FileSystem& fs) {
  auto renamed = fs.rename(from, to, RenameMode::kNoReplace);
  if (renamed || renamed.error() != EINVAL) return renamed;
  // EINVAL is also the answer for moving a folder into itself; only a
  // non-folder can go the link way, and a folder keeps the original error.
  auto info = fs.lstat(from);
  if (!info || S_ISDIR(info->st_mode)) return renamed;
  return link_then_unlink(from, to, fs);
}

AppError rename_error(const std::filesystem::path& from, const std::filesystem::path& to, int errno_value,
                      FileSystem& fs) {
  switch (errno_value) {
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR: return error_from_errno(to, errno_value);
    case ENOENT:
      // Either the file or the destination folder is missing; say which.
      return error_from_errno(fs.lstat(from) ? to : from, errno_value);
    default: return error_from_errno(from, errno_value);
  }
}

Status rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to, FileSystem& fs) {
  if (auto renamed = rename_noreplace_os(from, to, fs); !renamed) {
    return fail(rename_error(from, to, renamed.error(), fs));
  }
  return {};
}

}  // namespace ordanex
