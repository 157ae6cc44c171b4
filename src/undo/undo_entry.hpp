#pragma once
// Putting back one transferred file of a session.

#include <optional>

#include "base/app_error.hpp"
#include "fs/file_identity.hpp"
#include "fs/file_system.hpp"
#include "fs/noreplace_rename.hpp"
#include "state/secret_text.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

inline constexpr std::string_view kPasswordRequiredReason =
    "Sensitive vault password required to restore encrypted files";
inline constexpr std::string_view kSealedWithAnotherPasswordReason =
    "Encrypted files of this session were sealed with another vault password; set that password to restore them";
inline constexpr std::string_view kVaultFilesDoNotOpenReason =
    "Encrypted files of this session do not open with the current vault password: set the password they were "
    "sealed with; a damaged vault file opens with none";
inline constexpr std::string_view kRecordIncompleteReason =
    "The record of this session's last changes could not be added to its journal yet; free some disk space and "
    "try again";
inline constexpr std::string_view kOriginalTakenPrefix = "A file already exists at the original location: ";
inline constexpr std::string_view kNotTheCopyPrefix =
    "The file at the destination is no longer the copy this session made: ";
inline constexpr std::string_view kRelativePathPrefix = "The journal holds a path that is not absolute: ";
inline constexpr std::string_view kOriginalChangedPrefix =
    "The original file changed after this session sealed a copy of it; move it away to get the sealed version back "
    "in its place: ";
inline constexpr std::string_view kBackupReturnedPrefix =
    "This session's file was gone from its destination, so the file it had replaced there got its place back: ";
inline constexpr std::string_view kBackupKeptPrefix =
    "The file this session had replaced could not get its place back and stays at ";
// A folder undo has to make without a recorded mode.
inline constexpr mode_t kUnrecordedFolderMode = 0700;

// Reverses one journal entry, never replacing or deleting a file the session
// did not make:
//  - encrypted: the vault file at the destination is opened with `password`
//    into a new file at the source (with the entry's mode and modification
//    time; 0600 without), then removed. For a copy whose source
//    still stands, the vault file is only removed, and only when it opens
//    to the source's content: a source that is no longer a regular file
//    holding it fails the entry (kOriginalChangedPrefix, naming the source)
//    and the vault file stays.
//  - copy: the file at the destination is removed when it is still the copy
//    (a regular file of the copied size and inode the entry records, else
//    of its planned size; on a disk that numbers its files anew, of the
//    size and modification time recorded instead of the inode; and, while
//    the source stands, with the source's content; never the source
//    itself); a missing copy is
//    fine, one that cannot be examined (any error but "no such file") fails
//    the entry. When the source was deleted after the run, the copy is the only
//    version left: it is moved back to the source's place, never deleted;
//    but when an earlier session's undo took the source home to
//    `source_home`, the copy is removed while it holds that file's content
//    (else it goes back to the source's place as above).
//  - rename, copyDelete, overwrite: the destination (a link is not
//    followed) goes back to the source by a no-replace move (a durable copy
//    across file systems), after creating the source's missing folders
//    (kUnrecordedFolderMode).
// A path that is not absolute fails the entry. The backup of an overwritten
// file is not touched here (restore_backup). Errors: InvalidInput with the
// reasons above, PathNotFound for a missing destination, the vault's and
// the file primitives' errors. A file undo makes at the source (a copy
// back across file systems, a file opened from a vault file) is told to
// `announce` (when given) just before it takes its name, and a name a
// placing claims to `claims` (rename_noreplace_os). Thread-safe as far as
// the file system is.
Status undo_entry(const JournalEntry& entry, const std::optional<SecretText>& password,
                  FileSystem& fs = real_file_system(), const AnnounceMade& announce = nullptr,
                  const std::optional<std::filesystem::path>& source_home = std::nullopt,
                  ClaimWatch* claims = nullptr);

// Fails when anything at all (a dangling link too) stands at `source`, the
// original place a file goes back to: InvalidInput kOriginalTakenPrefix,
// or the error of looking there. Thread-safe as far as the file system is.
Status require_original_free(const std::filesystem::path& source, FileSystem& fs = real_file_system());

// Whether undoing the encrypted `entry` only removes its vault file: a copy
// whose source still stands (following a final link). Thread-safe as far
// as the file system is.
bool undo_removes_only_the_vault_file(const JournalEntry& entry, FileSystem& fs = real_file_system());

// Where the file of an encrypted entry stands after an earlier undo that
// was cut short, or that opened it back and could not remove its vault file.
enum class SealedReturn { kNotBack, kBack, kBackBesideVaultFile };

// Whether the file of the encrypted `entry` is back at its source: a regular
// file there (a link is not followed) with the entry's permission bits and
// modification time, and the size the run sealed (the entry's copied size;
// in journals without it, the plain size of its vault file while that
// stands at the destination, else the entry's size): kBackBesideVaultFile
// while the vault file stands, else kBack.
// An entry without recorded bits and time is never taken for back.
// Thread-safe as far as the file system is.
SealedReturn sealed_file_return(const JournalEntry& entry, FileSystem& fs = real_file_system());

// After `entry` failed: when it set a file aside under a backup name (an
// overwrite) and its own file is gone from the destination with nothing
// standing there, whether the set-aside file can take its place back (it
// stands; restore_backup gives it). The caller records that first, so that
// a later undo never takes the file standing there for the entry's own.
bool backup_can_take_its_place_back(const JournalEntry& entry, FileSystem& fs = real_file_system());

// Whether, after `entry` failed with `error`, sealed content stays that no
// plain file at its source holds, so that only a later undo of its session
// can bring it back: an encrypted entry (but a copy whose source stands
// and was not found changed), or a moved file that is itself a vault file
// (a later run carried an earlier run's vault file on as a plain file: its
// name ends in ".vault" and it can hold a vault file's head and tag; vault
// files carry no mark of their own). Thread-safe as far as the file system is.
bool leaves_sealed_content(const JournalEntry& entry, const AppError& error, FileSystem& fs = real_file_system());

// The failure of an overwrite entry whose own file was gone and whose
// set-aside file got its place back: InvalidInput kBackupReturnedPrefix while
// a file stands at the destination, else PathNotFound for it.
AppError backup_returned_error(const JournalEntry& entry, FileSystem& fs = real_file_system());

// After `entry` was undone: renames its backup (when it has one and it
// exists) back to the destination, in the spelling the set-aside file had
// there (replaced_path), without replacing anything. A missing
// backup is passed over. A failure is logged as ERROR "failed to restore
// backup file" {backup, error}, the backup stays, and it is returned as
// InvalidInput kBackupKeptPrefix naming the backup, then the cause.
Status restore_backup(const JournalEntry& entry, FileSystem& fs = real_file_system(), ClaimWatch* claims = nullptr);

}  // namespace ordanex
