#include "fs/noreplace_rename.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "base/time.hpp"
#include "fs/file_identity.hpp"
#include "fs/file_numbering.hpp"

namespace ordanex {
namespace {

// Tells `claims` that `to` is about to be claimed; EIO when it could not
// note it down, so the claim is never made unrecorded.
OsStatus tell_claim(const std::filesystem::path& to, ClaimWatch* claims) {
  if (claims == nullptr) return {};
  if (Status told = claims->claiming(to); !told) return std::unexpected(EIO);
  return {};
}

bool link_refused(int errno_value) { return errno_value == EPERM || errno_value == EOPNOTSUPP || errno_value == ENOSYS; }

// The second name's part of link_then_unlink is done: `to` names `from`.
OsStatus unlink_first_name(const std::filesystem::path& from, const std::filesystem::path& to, FileSystem& fs) {
  if (auto unlinked = fs.unlink(from); !unlinked) {
    // `to` is a second name of the very same file, so dropping it loses nothing.
    (void)fs.unlink(to);
    return unlinked;
  }
  return {};
}

// Whether `there`, standing at `to`, is still the empty file we made there
// (`placeholder`, as it was made): a file put there in its place may get
// its freed inode number, but not its change time, nor stay empty while it
// holds someone's data. On a disk that numbers its files anew, another
// program's look at the name or a dropped cache may give our placeholder
// another number: there the number proves nothing, and the placeholder is
// known by its place, its size and its modification time (is_recorded_file).
// The disk is asked what it is only when the number disagrees.
bool still_placeholder(const std::filesystem::path& to, const struct stat& there, const struct stat& placeholder,
                       FileSystem& fs) {
  if (!S_ISREG(there.st_mode) || there.st_size != 0) return false;
  if (there.st_dev == placeholder.st_dev && there.st_ino == placeholder.st_ino &&
      there.st_ctim.tv_sec == placeholder.st_ctim.tv_sec && there.st_ctim.tv_nsec == placeholder.st_ctim.tv_nsec) {
    return true;
  }
  if (numbering_at(to, fs) != Numbering::kAnew) return false;
  const RecordedFile made{.inode = static_cast<std::uint64_t>(placeholder.st_ino),
                          .device = static_cast<std::uint64_t>(placeholder.st_dev),
                          .size = 0,
                          .modified_ns = nanoseconds_of(placeholder.st_mtim)};
  return is_recorded_file(EntryStatus{there, std::nullopt}, made, Numbering::kAnew);
}

// Removes the placeholder at `to` while it is still the empty file we made.
void drop_placeholder(const std::filesystem::path& to, const struct stat& placeholder, FileSystem& fs) {
  auto there = fs.lstat(to);
  if (there && still_placeholder(to, *there, placeholder, fs)) (void)fs.unlink(to);
}

// The way that needs neither: the name is claimed by creating it (O_EXCL
// never replaces anything, on every file system), and `from` is renamed
// over that empty file of ours.
OsStatus claim_then_rename(const std::filesystem::path& from, const std::filesystem::path& to, FileSystem& fs,
                           ClaimWatch* claims) {
  // A name held already is never claimed: noted as claimed, an empty file
  // of the user's there would pass for our placeholder with the recovery
  // after a kill.
  const auto held = fs.lstat(to);
  if (held) return std::unexpected(EEXIST);
  if (held.error() != ENOENT) return std::unexpected(held.error());
  if (auto told = tell_claim(to, claims); !told) return told;
  auto made = fs.open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (!made) return std::unexpected(made.error());
  auto placeholder = fs.fstat(made->get());
  made->reset();
  if (!placeholder) {
    // Unknown, so it cannot be told from a stranger's file later: it goes
    // now, while it can only be ours (nobody replaces a name held by a file
    // without removing it first).
    (void)fs.unlink(to);
    return std::unexpected(placeholder.error());
  }
  // Someone may have put a file of their own there meanwhile: replaced, it
  // would be lost, so the rename goes only over our placeholder. A name
  // lost so keeps the other program's file, and nothing of ours.
  auto there = fs.lstat(to);
  if (!there) {
    if (there.error() != ENOENT) drop_placeholder(to, *placeholder, fs);
    return std::unexpected(there.error());
  }
  if (!still_placeholder(to, *there, *placeholder, fs)) return std::unexpected(EEXIST);
  if (auto renamed = fs.rename(from, to, RenameMode::kReplace); !renamed) {
    drop_placeholder(to, *placeholder, fs);
    return renamed;
  }
  return {};
}

}  // namespace

OsStatus rename_noreplace_os(const std::filesystem::path& from, const std::filesystem::path& to, FileSystem& fs,
                             ClaimWatch* claims) {
  RefusedPlacing& memory = fs.refused_placing();
  unsigned refused = 0;
  std::optional<struct stat> info;
  // Only once some file system refused something is the device looked up:
  // where the fast ways work this costs nothing.
  if (memory.any()) {
    auto found = fs.lstat(from);
    if (!found) return std::unexpected(found.error());
    info = *found;
    if (!S_ISDIR(info->st_mode)) refused = memory.refused(info->st_dev);
  }
  OsStatus renamed;
  if ((refused & RefusedPlacing::kNoReplaceRename) == 0) {
    renamed = fs.rename(from, to, RenameMode::kNoReplace);
    if (renamed || renamed.error() != EINVAL) return renamed;
    // EINVAL is also the answer for moving a folder into itself; only a
    // non-folder can go the other ways, and a folder keeps the original error.
    if (!info) {
      auto found = fs.lstat(from);
      if (!found) return renamed;
      info = *found;
    }
    if (S_ISDIR(info->st_mode)) return renamed;
    memory.remember(info->st_dev, RefusedPlacing::kNoReplaceRename);
  }
  if ((refused & RefusedPlacing::kLink) == 0) {
    auto linked = fs.link(from, to);
    if (linked) return unlink_first_name(from, to, fs);
    if (!link_refused(linked.error())) return linked;
    memory.remember(info->st_dev, RefusedPlacing::kLink);
  }
  // Skipped on the memory of `from`'s file system, the rename never said
  // EXDEV: a claim on another file system would only be undone.
  if (refused != 0) {
    std::filesystem::path folder = to.parent_path();
    auto target = fs.stat(folder.empty() ? std::filesystem::path(".") : folder);
    if (!target) return std::unexpected(target.error());
    if (target->st_dev != info->st_dev) return std::unexpected(EXDEV);
  }
  return claim_then_rename(from, to, fs, claims);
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

Status rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to, FileSystem& fs,
                        ClaimWatch* claims) {
  if (auto renamed = rename_noreplace_os(from, to, fs, claims); !renamed) {
    return fail(rename_error(from, to, renamed.error(), fs));
  }
  return {};
}

}  // namespace ordanex
