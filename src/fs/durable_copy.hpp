#pragma once
// Copying a file so that the copy is either whole and on disk or absent.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "fs/file_identity.hpp"
#include "fs/file_system.hpp"
#include "fs/noreplace_rename.hpp"

namespace ordanex {

// The two files after a durable copy: the source as it was read (to check
// before deleting it) and the new copy (to tell it from a later stranger).
struct CopiedFile {
  FileIdentity source;
  FileIdentity copy;
  // Every byte passed through this process (the kernel could not copy
  // between the two file systems): all of it was told to the CopySeen.
  bool read_through = false;
};

// Told each run of bytes a copy reads itself, in order: a digest of what
// it copies costs no second read. Not called for bytes the kernel copies.
using CopySeen = std::function<void(std::span<const std::byte> bytes)>;

// The hidden name a copy to `to` is built under before it gets its real
// name: ".<name>.ordanex-partial-" and six random letters or digits, cut to
// fit the 255-byte name limit. Thread-safe.
std::string partial_copy_name(const std::filesystem::path& to);

// True for a name partial_copy_name makes, so a scan can leave unfinished
// copies (left by a crash) alone. Pure.
bool is_partial_copy_name(std::string_view name);

// True for a name partial_copy_name(`to`) may make: a hidden copy on its way
// to `to`, left by a process that died. Pure.
bool is_partial_copy_of(std::string_view name, const std::filesystem::path& to);

// When a copy reaches stable storage.
enum class CopyFlush {
  kNow,    // before durable_copy returns: the source may be deleted then
  kLater,  // with its whole file system, by the caller (FileSystem::syncfs)
           // before it relies on the copy; for copies whose source stays
};

// Copies the regular file `from` to `to`, which must not exist (its folder
// must). The data goes into a new hidden file in the folder of `to`
// (O_EXCL, see partial_copy_name), by copy_file_range or else read and
// write; the copy takes the source's permission bits (rwx for user, group,
// others; never set-user-ID or set-group-ID) and its access and
// modification times; it is fsynced, its size checked against the source,
// and renamed to `to` without replacing anything, then the folder is
// fsynced (with CopyFlush::kLater neither is fsynced: many small copies
// then cost one flush of their file system instead of two each). Just
// before the rename the copy is told to `announce` (when given). Gives
// both identities.
// Never leaves a partial file: on any failure (no space, I/O error, a size
// that does not match, a source written to meanwhile, something that
// appeared at `to`) the hidden file is removed and nothing of ours stands
// at `to`. Never changes the source. Errors name `from` for reading it,
// `to` for everything else (Io{to, EEXIST} when `to` exists); a source that
// changed during the copy is Io{from, "file changed while it was being
// copied"}. The bytes the copy reads itself (where copy_file_range cannot
// serve) are told to `seen` (when given), and a name the copy claims to
// `claims` (rename_noreplace_os). Thread-safe; touches only the two paths
// and the hidden file.
Result<CopiedFile> durable_copy(const std::filesystem::path& from, const std::filesystem::path& to,
                                FileSystem& fs = real_file_system(), CopyFlush flush = CopyFlush::kNow,
                                const AnnounceMade& announce = nullptr, const CopySeen& seen = nullptr,
                                ClaimWatch* claims = nullptr);

}  // namespace ordanex
