#include "undo/undo_entry.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "analysis/file_hash.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "fs/file_identity.hpp"
#include "fs/file_numbering.hpp"
#include "fs/folders.hpp"
#include "fs/move_file.hpp"
#include "fs/noreplace_rename.hpp"
#include "fs/read_file.hpp"
#include "vault/vault_file.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::executor";

std::string display(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

AppError reason(std::string_view prefix, const std::filesystem::path& path) {
  return invalid_input(std::string(prefix) + display(path));
}

// "Exists": the metadata can be read, following a final link.
bool exists_following(const std::filesystem::path& path, FileSystem& fs) { return fs.stat(path).has_value(); }

// Whether a copy still stands at `path`, following a final link. Only "no
// such file" answers no: a copy that cannot be examined is an error, never
// taken for one that is gone.
Result<bool> copy_stands(const std::filesystem::path& path, FileSystem& fs) {
  auto info = fs.stat(path);
  if (info) return true;
  if (info.error() == ENOENT || info.error() == ENOTDIR) return false;
  return fail(error_from_errno(path, info.error()));
}

// Creates the folder the source goes back into, when it is missing. The
// journal's removed folders were made again before with their own modes;
// one it does not name may have protected its files, so only the owner gets in.
Status ensure_parent(const std::filesystem::path& source, FileSystem& fs) {
  const std::filesystem::path parent = source.parent_path();
  if (parent.empty() || exists_following(parent, fs)) return {};
  return create_dir_all(parent, kUnrecordedFolderMode, fs);
}

// Removes the file at `path` only while it is still the one `seen`
// describes: a file put there after the check is never deleted.
Status remove_if_unchanged(const std::filesystem::path& path, const FileIdentity& seen, FileSystem& fs) {
  auto same = same_file_identity(path, seen, fs);
  if (!same) return fail(std::move(same.error()));
  if (!*same) return fail(reason(kNotTheCopyPrefix, path));
  if (auto removed = fs.unlink(path); !removed) return fail(error_from_errno(path, removed.error()));
  return {};
}

// Whether `info`, the file at `destination`, is the one the entry's copy
// made there. Known by its inode; on a disk that numbers its files anew at
// each mount (a stick plugged in again) by the size and modification time
// the run saw, where the journal has them (an older one: the size and
// content compared by the caller).
bool is_made_copy(const JournalEntry& entry, const std::filesystem::path& destination, const struct stat& info,
                  FileSystem& fs) {
  if (!entry.copy_inode) return true;
  const Numbering numbering = numbering_at(destination, fs);
  if (numbering == Numbering::kAnew && (!entry.destination_size || !entry.destination_modified_ns)) {
    // An older journal: what it noted must hold; the caller compares the rest.
    if (entry.destination_size && static_cast<std::uint64_t>(info.st_size) != *entry.destination_size) return false;
    return !entry.destination_modified_ns || nanoseconds_of(info.st_mtim) == *entry.destination_modified_ns;
  }
  EntryStatus here;
  here.info = info;
  return is_recorded_file(
      here,
      RecordedFile{
          .inode = entry.copy_inode, .size = entry.destination_size, .modified_ns = entry.destination_modified_ns},
      numbering);
}

// The destination as it stands, when it is a regular file of the expected
// size that is not the source itself; otherwise it is not our copy.
Result<struct stat> examine_copy(const JournalEntry& entry, const std::filesystem::path& destination,
                                 const std::filesystem::path& source, bool compare_size, FileSystem& fs) {
  auto info = fs.lstat(destination);
  if (!info) return fail(error_from_errno(destination, info.error()));
  if (!S_ISREG(info->st_mode)) return fail(reason(kNotTheCopyPrefix, destination));
  // What was copied, when the journal knows it: the source may have
  // changed between the analysis and the copy.
  const std::uint64_t copied_size = entry.copied_size.value_or(entry.size);
  if (compare_size && static_cast<std::uint64_t>(info->st_size) != copied_size) {
    return fail(reason(kNotTheCopyPrefix, destination));
  }
  if (!is_made_copy(entry, destination, *info, fs)) return fail(reason(kNotTheCopyPrefix, destination));
  if (auto source_info = fs.stat(source)) {
    if (source_info->st_dev == info->st_dev && source_info->st_ino == info->st_ino) {
      return fail(reason(kNotTheCopyPrefix, destination));
    }
  }
  return *info;
}

Status undo_move(const std::filesystem::path& source, const std::filesystem::path& destination, FileSystem& fs,
                 const AnnounceMade& announce, ClaimWatch* claims) {
  // The entry itself: a moved link may point nowhere from its new folder.
  if (!fs.lstat(destination)) return fail(errors::PathNotFound{destination});
  if (auto made = ensure_parent(source, fs); !made) return made;
  if (auto free = require_original_free(source, fs); !free) return free;
  auto moved = move_noreplace(destination, source, fs, announce, claims);
  if (moved) return {};
  // Something appeared at the source after the check: it stays untouched.
  if (auto* io = moved.error().get_if<errors::Io>();
      io != nullptr && io->source.os_code() == EEXIST && io->path == source) {
    return fail(reason(kOriginalTakenPrefix, source));
  }
  return fail(std::move(moved.error()));
}

Status undo_plain_copy(const JournalEntry& entry, const std::filesystem::path& source,
                       const std::filesystem::path& destination, const std::optional<std::filesystem::path>& home,
                       FileSystem& fs, ClaimWatch* claims) {
  auto stands = copy_stands(destination, fs);
  if (!stands) return fail(std::move(stands.error()));
  if (!*stands) return {};  // already gone: nothing to undo
  auto info = examine_copy(entry, destination, source, /*compare_size=*/true, fs);
  if (!info) return fail(std::move(info.error()));
  if (!exists_following(source, fs)) {
    // The original was deleted after the run: the copy is now the only
    // version of the file, so it goes back to the original place rather
    // than away. Unless an earlier undo took the original home and it
    // still holds what the copy holds.
    const bool home_holds_it =
        home && exists_following(*home, fs) && same_file_content(*home, destination, fs).value_or(false);
    if (!home_holds_it) return undo_move(source, destination, fs, nullptr, claims);
    return remove_if_unchanged(destination, identity_of(*info), fs);
  }
  auto same = same_file_content(source, destination, fs);
  if (!same) return fail(std::move(same.error()));
  if (!*same) return fail(reason(kNotTheCopyPrefix, destination));
  return remove_if_unchanged(destination, identity_of(*info), fs);
}

// Removes the vault file at `destination` (as `seen` describes it) only
// when it opens to exactly the content of the file at `source`; otherwise
// fails with `differs`.
Status remove_vault_file_holding(const std::filesystem::path& source, const std::filesystem::path& destination,
                                 const struct stat& seen, const SecretText& password, AppError differs,
                                 FileSystem& fs) {
  auto sealed = vault_plain_sha256(destination, password, fs);
  if (!sealed) return fail(std::move(sealed.error()));
  auto plain = hash_file(source, /*full=*/true, fs);
  if (!plain || *plain != *sealed) return fail(std::move(differs));
  return remove_if_unchanged(destination, identity_of(seen), fs);
}

// A vault file made by a copy run whose source still stands: it goes only
// when it opens to exactly the source's content. A source changed since
// (other bytes, or no longer a regular file) leaves the sealed version in
// the vault file alone, to be opened back once the source is moved away.
Status undo_encrypted_copy(const JournalEntry& entry, const std::filesystem::path& source,
                           const std::filesystem::path& destination, const SecretText& password, FileSystem& fs) {
  auto stands = copy_stands(destination, fs);
  if (!stands) return fail(std::move(stands.error()));
  if (!*stands) return {};
  auto info = examine_copy(entry, destination, source, /*compare_size=*/false, fs);
  if (!info) return fail(std::move(info.error()));
  auto original = fs.lstat(source);
  if (!original) return fail(error_from_errno(source, original.error()));
  if (!S_ISREG(original->st_mode)) return fail(reason(kOriginalChangedPrefix, source));
  return remove_vault_file_holding(source, destination, *info, password, reason(kOriginalChangedPrefix, source), fs);
}

// The sealed file is back at the source and its vault file still stands:
// the vault file goes only once it opens to exactly that content.
Status remove_vault_file_of_file_back(const std::filesystem::path& source, const std::filesystem::path& destination,
                                      const SecretText& password, FileSystem& fs) {
  auto info = fs.lstat(destination);
  if (!info) return fail(error_from_errno(destination, info.error()));
  return remove_vault_file_holding(source, destination, *info, password, reason(kOriginalTakenPrefix, source), fs);
}

Status undo_encrypted(const JournalEntry& entry, const std::filesystem::path& source,
                      const std::filesystem::path& destination, const std::optional<SecretText>& password,
                      FileSystem& fs, const AnnounceMade& announce, ClaimWatch* claims) {
  const bool only_the_vault_file = undo_removes_only_the_vault_file(entry, fs);
  if (!only_the_vault_file) {
    // An earlier undo already opened it back.
    const SealedReturn back = sealed_file_return(entry, fs);
    if (back == SealedReturn::kBack) return {};
    if (back == SealedReturn::kBackBesideVaultFile) {
      if (!password) return fail(invalid_input(kPasswordRequiredReason));
      return remove_vault_file_of_file_back(source, destination, *password, fs);
    }
  }
  if (!password) return fail(invalid_input(kPasswordRequiredReason));
  if (only_the_vault_file) return undo_encrypted_copy(entry, source, destination, *password, fs);
  if (auto made = ensure_parent(source, fs); !made) return made;
  if (auto free = require_original_free(source, fs); !free) return free;
  if (auto opened = decrypt_vault_to_file(destination, source, *password, fs,
                                          PlainFileAttributes{entry.mode, entry.modified_ns}, announce, claims);
      !opened) {
    if (auto* io = opened.error().get_if<errors::Io>(); io != nullptr && io->source.os_code() == EEXIST) {
      return fail(reason(kOriginalTakenPrefix, source));
    }
    return opened;
  }
  if (exists_following(destination, fs)) {
    if (auto removed = fs.unlink(destination); !removed) return fail(error_from_errno(destination, removed.error()));
  }
  return {};
}

}  // namespace

Status require_original_free(const std::filesystem::path& source, FileSystem& fs) {
  auto taken = path_exists(source, fs);
  if (!taken) return fail(std::move(taken.error()));
  if (*taken) return fail(reason(kOriginalTakenPrefix, source));
  return {};
}

bool undo_removes_only_the_vault_file(const JournalEntry& entry, FileSystem& fs) {
  return entry.encrypted && entry.kind == TransferKind::kCopy &&
         exists_following(std::filesystem::path(entry.source_path), fs);
}

Status undo_entry(const JournalEntry& entry, const std::optional<SecretText>& password, FileSystem& fs,
                  const AnnounceMade& announce, const std::optional<std::filesystem::path>& source_home,
                  ClaimWatch* claims) {
  const std::filesystem::path source(entry.source_path);
  const std::filesystem::path destination(entry.destination_path);
  // A relative path would be taken against whatever folder the process
  // happens to stand in.
  if (!source.is_absolute()) return fail(reason(kRelativePathPrefix, source));
  if (!destination.is_absolute()) return fail(reason(kRelativePathPrefix, destination));

  if (entry.encrypted) return undo_encrypted(entry, source, destination, password, fs, announce, claims);
  if (entry.kind == TransferKind::kCopy) return undo_plain_copy(entry, source, destination, source_home, fs, claims);
  return undo_move(source, destination, fs, announce, claims);
}

SealedReturn sealed_file_return(const JournalEntry& entry, FileSystem& fs) {
  if (!entry.encrypted || !entry.mode || !entry.modified_ns) return SealedReturn::kNotBack;
  const std::filesystem::path source(entry.source_path);
  const std::filesystem::path destination(entry.destination_path);
  if (!source.is_absolute() || !destination.is_absolute()) return SealedReturn::kNotBack;
  auto there = fs.lstat(source);
  if (!there || !S_ISREG(there->st_mode) || (there->st_mode & 0777) != (*entry.mode & 0777) ||
      nanoseconds_of(there->st_mtim) != *entry.modified_ns) {
    return SealedReturn::kNotBack;
  }
  const auto size = static_cast<std::uint64_t>(there->st_size);
  auto vault = fs.stat(destination);
  if (vault) {
    const auto vault_size = static_cast<std::uint64_t>(vault->st_size);
    const bool holds_it = vault_size >= kVaultOverhead && vault_size - kVaultOverhead == size;
    return S_ISREG(vault->st_mode) && holds_it && size == entry.copied_size.value_or(size)
               ? SealedReturn::kBackBesideVaultFile
               : SealedReturn::kNotBack;
  }
  // Only a vault file known gone: one that cannot be examined may still hold the file.
  if (vault.error() != ENOENT && vault.error() != ENOTDIR) return SealedReturn::kNotBack;
  return size == entry.copied_size.value_or(entry.size) ? SealedReturn::kBack : SealedReturn::kNotBack;
}

bool leaves_sealed_content(const JournalEntry& entry, const AppError& error, FileSystem& fs) {
  if (entry.encrypted) {
    if (!undo_removes_only_the_vault_file(entry, fs)) return true;
    const auto* invalid = error.get_if<errors::InvalidInput>();
    return invalid != nullptr && invalid->reason.starts_with(kOriginalChangedPrefix);
  }
  if (entry.kind == TransferKind::kCopy) return false;  // the file it copied stays where it was
  const std::filesystem::path destination(entry.destination_path);
  if (destination.extension() != ".vault" || !destination.is_absolute()) return false;
  auto info = fs.lstat(destination);
  return info && S_ISREG(info->st_mode) && static_cast<std::uint64_t>(info->st_size) >= kVaultOverhead;
}

AppError backup_returned_error(const JournalEntry& entry, FileSystem& fs) {
  const std::filesystem::path destination(entry.destination_path);
  auto stands = path_exists(destination, fs);
  if (stands && *stands) return reason(kBackupReturnedPrefix, destination);
  return errors::PathNotFound{destination};
}

bool backup_can_take_its_place_back(const JournalEntry& entry, FileSystem& fs) {
  if (!entry.backup_path) return false;
  const std::filesystem::path backup(*entry.backup_path);
  const std::filesystem::path destination(entry.destination_path);
  if (!backup.is_absolute() || !destination.is_absolute()) return false;
  auto free = path_exists(destination, fs);
  if (!free || *free) return false;
  auto kept = path_exists(backup, fs);
  return kept && *kept;
}

Status restore_backup(const JournalEntry& entry, FileSystem& fs, ClaimWatch* claims) {
  if (!entry.backup_path) return {};
  const std::filesystem::path backup(*entry.backup_path);
  std::filesystem::path destination(entry.destination_path);
  // The spelling the set-aside file had, on a disk that finds names
  // whatever their case: another name for the same place, in its folder.
  if (entry.replaced_path) {
    const std::filesystem::path own(*entry.replaced_path);
    if (own.parent_path() == destination.parent_path() && own.has_filename()) destination = own;
  }
  Status renamed;
  if (!backup.is_absolute()) {
    renamed = fail(reason(kRelativePathPrefix, backup));
  } else {
    auto there = path_exists(backup, fs);
    if (there && !*there) return {};  // a missing backup is passed over in silence
    renamed = there ? rename_noreplace(backup, destination, fs, claims) : Status(fail(std::move(there.error())));
  }
  if (renamed) return {};
  const std::string cause = format_app_error(renamed.error());
  log::error(
      kTarget, "failed to restore backup file",
      {log::field("backup", backup.is_absolute() ? display(backup) : *entry.backup_path), log::field("error", cause)});
  return fail(invalid_input(std::string(kBackupKeptPrefix) + display(backup) + ": " + cause));
}

}  // namespace ordanex
