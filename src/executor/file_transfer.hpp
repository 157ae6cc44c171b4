#pragma once
// The transfer of one planned file to its destination: the ordinary one
// (rename, or a durable copy) and the sensitive one (sealed into a vault file).

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "executor/transfer_intent.hpp"
#include "fs/file_identity.hpp"
#include "fs/file_system.hpp"
#include "fs/noreplace_rename.hpp"
#include "settings/settings_enums.hpp"
#include "state/secret_text.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

// What a transfer is about to do, told before it changes anything.
struct TransferStart {
  FileId source;     // the entry at the source itself (a link is not followed)
  struct stat file;  // the regular file it is or leads to
  // With overwrite: the name the file standing at the destination is about
  // to be set aside under, and that file: its identity, its size and
  // modification time, and the path it has where that is spelled otherwise
  // than the destination (a disk that finds names whatever their case).
  std::optional<std::filesystem::path> backup;
  std::optional<FileId> replaced;
  std::optional<std::uint64_t> replaced_size;
  std::optional<std::int64_t> replaced_modified_ns;
  std::optional<std::filesystem::path> replaced_path;
  std::optional<std::int64_t> source_born_ns;  // of the entry at the source, where the file system keeps one
};

// Lets a journal follow a transfer: `starting` once the source was checked
// and before anything changes (again with the next backup name when the one
// announced was taken meanwhile), `made` when a file the transfer made (a
// copy, a vault file) is whole and about to take its name, `claims` each
// name a placing of the transfer claims by creating it (rename_noreplace_os:
// the backup's name, the destination's, and the destination's again when a
// failed transfer gives the backup its name back). A failure of any is the
// transfer's failure, before that step.
struct TransferHooks {
  std::function<Status(const TransferStart&)> starting;
  AnnounceMade made;
  ClaimWatch* claims = nullptr;
};

struct TransferRequest {
  std::filesystem::path source;
  std::filesystem::path destination;  // its folder exists
  FileOperation operation = FileOperation::kMove;
  ConflictPolicy conflict_policy = ConflictPolicy::kRename;
  // The analysis met the source as a symbolic link (and followed it). When
  // false, a source that is a link now is refused: it is not the file that
  // was reviewed.
  bool source_is_link = false;
  const TransferHooks* hooks = nullptr;  // none: nothing is told
};

// How a transfer ended well: the journal entry's kind, backup and flag.
struct TransferOutcome {
  TransferKind kind = TransferKind::kRename;
  std::optional<std::filesystem::path> backup;  // the replaced file's new name
  // The replaced file's size and modification time, and the path it had
  // where spelled otherwise than the destination (TransferStart).
  std::optional<std::uint64_t> backup_size;
  std::optional<std::int64_t> backup_modified_ns;
  std::optional<std::filesystem::path> replaced_path;
  bool encrypted = false;
  // Sealed: the source's permission bits and modification time (ns since
  // the epoch), for the file undo makes from the vault file.
  std::optional<std::uint32_t> mode;
  std::optional<std::int64_t> modified_ns;
  // Kind copy from a durable copy: the bytes copied and the copy's inode.
  // Sealed: the bytes sealed (copied_size) only.
  std::optional<std::uint64_t> copied_size;
  std::optional<std::uint64_t> copy_inode;
  // The inode of the file left at the destination: the moved file's (a
  // rename keeps it), the copy's or the vault file's.
  std::optional<std::uint64_t> destination_inode;
  // When that file was made, where its file system keeps a birth time.
  std::optional<std::int64_t> destination_born_ns;
  // A copy or a move by copy and delete: the file it took from the source
  // (its inode, birth time where kept, and device).
  std::optional<std::uint64_t> source_inode;
  std::optional<std::int64_t> source_born_ns;
  std::optional<std::uint64_t> source_device;
  // The size and modification time of the file left at the destination (a
  // plain file's; none for a vault file).
  std::optional<std::uint64_t> destination_size;
  std::optional<std::int64_t> destination_modified_ns;
  // A copy onto or from a disk that numbers its files anew that read every
  // byte itself (across file systems): the SHA-256 of what it left at the
  // destination, as 64 hex digits.
  std::optional<std::string> destination_digest;
  // A copy not yet flushed to stable storage: the device of its file
  // system, for the caller to flush (FileSystem::syncfs) before it relies
  // on the copy. Only for copies whose source stays.
  std::optional<dev_t> unflushed_device;

  bool operator==(const TransferOutcome&) const = default;
};

// The failure of a destination that is taken: InvalidInput "Destination
// already exists: {destination as display text}".
AppError destination_exists_error(const std::filesystem::path& destination);

// Moves or copies `request.source` to `request.destination`:
//  1. the source must stand (else PathNotFound at it) and be a regular file
//     or (with `source_is_link`) a link to one (else Io "not a regular file");
//  2. something at the destination: with policy overwrite it is moved aside
//     (move_aside_as_backup; WARN "existing file replaced and backup kept"),
//     else destination_exists_error; a folder there is never moved aside;
//  3. copy: durable_copy, kind copy, with the copied size and inode; the
//     copy is not flushed (unflushed_device), its source stays;
//  4. move: a no-replace rename, kind rename (overwrite after a backup);
//     when the rename fails for any other reason than a taken destination,
//     DEBUG "rename failed, falling back to copy and delete", a durable copy,
//     and the source is deleted only while it is still the file copied:
//     kind copyDelete; a failed deletion keeps both files, kind copy, WARN
//     "copy succeeded but original file could not be deleted"; a source that
//     changed meanwhile keeps its place, our copy goes and the transfer fails.
// Whatever stands at the destination when the rename or copy happens is
// never replaced (destination_exists_error). On failure a backup made in
// step 2 gets its old name back. Thread-safe; touches the two paths, the
// backup and the copy's hidden temporary file.
Result<TransferOutcome> transfer_file(const TransferRequest& request, const Clock& clock,
                                      FileSystem& fs = real_file_system());

// Seals `request.source` into a vault file at `request.destination` with
// `password`, with the checks and conflict handling of transfer_file (steps
// 1 and 2). The vault file is written under a temporary name, fsynced and
// renamed without replacing. With operation move the source is then deleted
// only while it is still the file sealed: kind rename (overwrite after a
// backup); a failed deletion gives kind copy and the WARN of transfer_file;
// with copy, kind copy. No password: InvalidInput "Sensitive vault password
// required for encrypted transfer". Encrypted is true; mode and modified_ns
// describe the source as sealed.
Result<TransferOutcome> transfer_file_sealed(const TransferRequest& request, const std::optional<SecretText>& password,
                                             const Clock& clock, FileSystem& fs = real_file_system());

}  // namespace ordanex
