#include "fs/move_file.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "fs/durable_copy.hpp"
#include "fs/file_identity.hpp"
#include "fs/folders.hpp"
#include "fs/noreplace_rename.hpp"

namespace ordanex {
namespace {

// Drops our copy after a failed move, but only while the source still
// stands: if the source is gone, the copy is all that is left of the file.
void discard_copy_if_source_remains(const std::filesystem::path& from, const std::filesystem::path& to,
                                    const FileIdentity& copy, FileSystem& fs) {
  auto source_there = path_exists(from, fs);
  if (!source_there || !*source_there) return;
  if (auto ours = same_file_identity(to, copy, fs); ours && *ours) (void)fs.unlink(to);
}

Result<MoveMethod> copy_then_delete(const std::filesystem::path& from, const std::filesystem::path& to,
                                    FileSystem& fs, const AnnounceMade& announce, ClaimWatch* claims) {
  auto info = fs.lstat(from);
  if (!info) return fail(error_from_errno(from, info.error()));
  if (!S_ISREG(info->st_mode)) return fail(error_from_errno(from, EXDEV));

  auto copied = durable_copy(from, to, fs, CopyFlush::kNow, announce, nullptr, claims);
  if (!copied) return fail(std::move(copied.error()));

  auto unchanged = same_file_identity(from, copied->source, fs);
  if (!unchanged || !*unchanged) {
    discard_copy_if_source_remains(from, to, copied->copy, fs);
    if (!unchanged) return fail(std::move(unchanged.error()));
    return fail(error_from_io(from, SourceError::custom_io("file changed while it was being copied")));
  }
  if (auto removed = fs.unlink(from); !removed) {
    discard_copy_if_source_remains(from, to, copied->copy, fs);
    return fail(error_from_errno(from, removed.error()));
  }
  // Best effort: should the deletion be lost in a power cut, the file
  // exists twice, which loses nothing.
  std::filesystem::path folder = from.parent_path();
  (void)fs.sync_dir(folder.empty() ? std::filesystem::path(".") : folder);
  return MoveMethod::kCopiedAndDeleted;
}

}  // namespace

Result<MoveMethod> move_noreplace(const std::filesystem::path& from, const std::filesystem::path& to, FileSystem& fs,
                                  const AnnounceMade& announce, ClaimWatch* claims) {
  auto renamed = rename_noreplace_os(from, to, fs, claims);
  if (renamed) return MoveMethod::kRenamed;
  if (renamed.error() == EXDEV) return copy_then_delete(from, to, fs, announce, claims);
  return fail(rename_error(from, to, renamed.error(), fs));
}

}  // namespace ordanex
