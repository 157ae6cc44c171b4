#pragma once
// Moving a file without replacing anything, across file systems too.

#include <filesystem>

#include "base/app_error.hpp"
#include "fs/file_identity.hpp"
#include "fs/file_system.hpp"
#include "fs/noreplace_rename.hpp"

namespace ordanex {

// How a move was carried out.
enum class MoveMethod {
  kRenamed,           // one rename: the same file now has the new name
  kCopiedAndDeleted,  // a durable copy at `to`, then the source was deleted
};

// Moves `from` to `to` without ever replacing a file that stands at `to`,
// also one that appeared after the caller looked (rename_noreplace). When
// the two lie on different file systems and `from` is a regular file, it
// makes a durable_copy and deletes the source only once the copy is on disk
// and the source is still the file that was copied (device, inode, size,
// modification time). A folder or symbolic link on another file system
// gives Io{from, EXDEV}: the caller moves what is inside one by one.
// Never loses data: on failure the source stays where it was, and a copy is
// left at `to` only when the source vanished meanwhile (then the copy is
// the one remaining version) or could not be examined (then the file exists
// twice). A source written to during the copy is left in place and gives
// Io{from, "file changed while it was being copied"}.
// A copy is told to `announce` (when given) before it takes the name `to`;
// a name the move claims is told to `claims` (rename_noreplace_os).
// Thread-safe; touches only the two paths (and durable_copy's hidden file).
Result<MoveMethod> move_noreplace(const std::filesystem::path& from, const std::filesystem::path& to,
                                  FileSystem& fs = real_file_system(), const AnnounceMade& announce = nullptr,
                                  ClaimWatch* claims = nullptr);

}  // namespace ordanex
