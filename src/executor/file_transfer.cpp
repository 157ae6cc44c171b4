#include "executor/file_transfer.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "analysis/file_hash.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "executor/backup_file.hpp"
#include "fs/durable_copy.hpp"
#include "fs/file_identity.hpp"
#include "fs/file_numbering.hpp"
#include "fs/folders.hpp"
#include "fs/noreplace_rename.hpp"
#include "vault/vault_file.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::executor";
const std::string kChangedDuringCopy = "file changed while it was being copied";

std::string display(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

// The size and modification time of the plain file left at the destination.
void describe_left(const FileIdentity& left, TransferOutcome& outcome) {
  outcome.destination_size = left.size;
  outcome.destination_modified_ns = modified_ns_of(left);
}

// The source as the transfer finds it: a regular file, or a link to one.
struct SourceState {
  FileIdentity identity;  // of the entry itself (a link is not followed)
  bool is_link = false;
  struct stat file {};  // the regular file (a link followed)
  std::optional<std::int64_t> born_ns;  // of the entry itself, where the file system keeps one
};

Result<SourceState> check_source(const TransferRequest& request, FileSystem& fs) {
  const std::filesystem::path& source = request.source;
  auto status = fs.lstat_born(source);
  if (!status) return fail(errors::PathNotFound{source});
  const struct stat* info = &status->info;
  struct stat target = *info;
  const bool is_link = S_ISLNK(info->st_mode);
  // A link where the analysis saw a file could lead anywhere, also out of
  // the folders the user chose: refused like a FIFO.
  if (is_link && request.source_is_link) {
    auto followed = fs.stat(source);
    if (!followed) return fail(error_from_errno(source, followed.error()));
    target = *followed;
  }
  if (!S_ISREG(target.st_mode)) return fail(error_from_io(source, SourceError::custom_io("not a regular file")));
  return SourceState{identity_of(*info), is_link, target, status->born_ns};
}

// What a durable copy onto or from a disk that numbers its files anew
// read on its way, digested as it passes: there a file is known by what it
// holds, not by its number. Its bytes go through this process only where
// the kernel cannot copy them (across file systems), so the digest costs
// no read of its own; only then are the two disks asked what they are, and
// copies between other disks digest nothing.
class SeenDigest {
 public:
  SeenDigest(const TransferRequest& request, FileSystem& fs) : request_(request), fs_(fs) {}
  CopySeen sink() {
    return [this](std::span<const std::byte> bytes) {
      if (wanted()) stream_.add(bytes);
    };
  }
  // The digest of the copy's content, when every byte of it was seen.
  std::optional<std::string> of(const CopiedFile& copied) {
    if (!copied.read_through || !wanted()) return std::nullopt;
    auto digest = stream_.finish();
    if (!digest) return std::nullopt;
    return digest_hex(*digest);
  }

 private:
  bool wanted() {
    if (!wanted_) {
      wanted_ = numbers_files_anew(request_.destination, fs_) || numbers_files_anew(request_.source, fs_);
    }
    return *wanted_;
  }

  const TransferRequest& request_;
  FileSystem& fs_;
  std::optional<bool> wanted_;
  DigestStream stream_;
};

// The journal's record of a durable copy that stays: what it holds.
TransferOutcome copy_outcome(const CopiedFile& copied, const std::filesystem::path& destination, FileSystem& fs) {
  TransferOutcome outcome;
  outcome.kind = TransferKind::kCopy;
  outcome.copied_size = copied.copy.size;
  outcome.copy_inode = static_cast<std::uint64_t>(copied.copy.inode);
  outcome.destination_inode = outcome.copy_inode;
  outcome.destination_born_ns = born_ns_of(destination, static_cast<std::uint64_t>(copied.copy.inode), fs);
  describe_left(copied.copy, outcome);
  return outcome;
}

// What a copy took from the source: the entry itself as the transfer found it.
void record_taken(const SourceState& source, TransferOutcome& outcome) {
  outcome.source_inode = static_cast<std::uint64_t>(source.identity.inode);
  outcome.source_born_ns = source.born_ns;
  outcome.source_device = static_cast<std::uint64_t>(source.identity.device);
}

// The file an overwrite sets aside, as the transfer found it.
struct SetAside {
  std::filesystem::path backup;  // its backup name, once set aside
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::optional<std::filesystem::path> path;  // where spelled otherwise than the destination
};

Status tell_start(const TransferRequest& request, const SourceState& source,
                  std::optional<std::filesystem::path> backup = std::nullopt,
                  std::optional<FileId> replaced = std::nullopt, const SetAside* set_aside = nullptr) {
  if (request.hooks == nullptr || !request.hooks->starting) return {};
  TransferStart start{file_id_of(source.identity), source.file, std::move(backup), std::move(replaced)};
  if (set_aside != nullptr) {
    start.replaced_size = set_aside->size;
    start.replaced_modified_ns = set_aside->modified_ns;
    start.replaced_path = set_aside->path;
  }
  start.source_born_ns = source.born_ns;
  return request.hooks->starting(start);
}

// The path the file found at `destination` has where the disk finds names
// whatever their case and it is spelled otherwise there ("b.JPG" found as
// "b.jpg"), so that it gets back the very name it had. Only disks that
// number their files anew are asked (FAT, exFAT, FUSE and network mounts,
// the ones that fold case): elsewhere an overwrite costs no listing.
std::optional<std::filesystem::path> spelled_otherwise(const std::filesystem::path& destination, FileSystem& fs) {
  if (!numbers_files_anew(destination, fs)) return std::nullopt;
  const std::filesystem::path folder = destination.parent_path();
  auto names = fs.list_dir(folder);
  if (!names) return std::nullopt;
  const std::string name = destination.filename().string();
  if (std::ranges::find(*names, name) != names->end()) return std::nullopt;
  const auto found =
      std::ranges::find_if(*names, [&](const std::string& other) { return same_but_case(other, name); });
  if (found == names->end()) return std::nullopt;
  return folder / *found;
}

const AnnounceMade& made_hook(const TransferRequest& request) {
  static const AnnounceMade kNone;
  return request.hooks != nullptr ? request.hooks->made : kNone;
}

ClaimWatch* claims_of(const TransferRequest& request) {
  return request.hooks != nullptr ? request.hooks->claims : nullptr;
}

// Makes room at the destination: nothing there, or (policy overwrite) the
// file there moved aside. Gives that file when one was set aside. The
// start is told just before the first change.
Result<std::optional<SetAside>> clear_destination(const TransferRequest& request, const SourceState& source,
                                                  bool sealed, const Clock& clock, FileSystem& fs) {
  const auto nothing_there = [&]() -> Result<std::optional<SetAside>> {
    if (Status told = tell_start(request, source); !told) return fail(std::move(told.error()));
    return std::optional<SetAside>();
  };
  // A plain move needs no look: its no-replace rename is the check, and it
  // saves a system call per file. A copy or a vault file looks first, so as
  // not to write a whole file only to find its name taken.
  if (!sealed && request.operation == FileOperation::kMove && request.conflict_policy != ConflictPolicy::kOverwrite) {
    return nothing_there();
  }
  auto there = fs.lstat(request.destination);
  if (!there) {
    if (there.error() == ENOENT) return nothing_there();
    return fail(error_from_errno(request.destination, there.error()));
  }
  // A folder is never moved aside, nor the source itself (a plan that puts
  // a file onto its own name, or onto another link to it).
  const FileIdentity found = identity_of(*there);
  if (request.conflict_policy != ConflictPolicy::kOverwrite || S_ISDIR(there->st_mode) ||
      (found.device == source.identity.device && found.inode == source.identity.inode)) {
    return fail(destination_exists_error(request.destination));
  }
  SetAside set_aside{{},
                     static_cast<std::uint64_t>(there->st_size),
                     nanoseconds_of(there->st_mtim),
                     spelled_otherwise(request.destination, fs)};
  auto backup = move_aside_as_backup(
      request.destination, clock, fs,
      [&](const std::filesystem::path& name) {
        return tell_start(request, source, name, file_id_of(found), &set_aside);
      },
      claims_of(request));
  if (!backup) return fail(std::move(backup.error()));
  log::warn(kTarget, "existing file replaced and backup kept",
            {log::field("destination", display(request.destination)), log::field("backup", display(*backup))});
  set_aside.backup = std::move(*backup);
  return std::optional<SetAside>(std::move(set_aside));
}

// A copy or vault file refused because something appeared at its name.
AppError with_taken_destination(AppError error, const std::filesystem::path& destination) {
  if (const auto* io = error.get_if<errors::Io>();
      io != nullptr && io->source.kind() == SourceError::Kind::kOs && io->source.os_code() == EEXIST) {
    return destination_exists_error(destination);
  }
  return error;
}

void warn_source_kept(const std::filesystem::path& source, const std::string& error_text) {
  log::warn(kTarget, "copy succeeded but original file could not be deleted",
            {log::field("source", display(source)), log::field("error", error_text)});
}

// Deletes the source once its content stands whole at the destination.
// False, with a warning, when it stays: then both files are kept.
bool delete_source(const std::filesystem::path& source, FileSystem& fs) {
  if (auto removed = fs.unlink(source); !removed) {
    warn_source_kept(source, SourceError::from_errno(removed.error()).text());
    return false;
  }
  std::filesystem::path folder = source.parent_path();
  (void)fs.sync_dir(folder.empty() ? std::filesystem::path(".") : folder);
  return true;
}

// The last step of a move by copy: the source goes only while it is the file
// that was copied. Gives whether it went (false: both files stay).
Result<bool> delete_copied_source(const std::filesystem::path& source, const FileIdentity& copied_source,
                                  const std::filesystem::path& destination, const FileIdentity& copy, FileSystem& fs) {
  auto present = path_exists(source, fs);
  // Gone meanwhile: the copy is now the one version of the file.
  if (present && !*present) return true;
  auto same = present ? same_file_identity(source, copied_source, fs) : Result<bool>(fail(present.error()));
  if (!same) {
    warn_source_kept(source, format_app_error(same.error()));
    return false;
  }
  if (!*same) {
    // Written to while it was copied: the source stays as it is now and our
    // outdated copy goes (only if it is still ours).
    if (auto ours = same_file_identity(destination, copy, fs); ours && *ours) (void)fs.unlink(destination);
    return fail(error_from_io(source, SourceError::custom_io(kChangedDuringCopy)));
  }
  return delete_source(source, fs);
}

Result<TransferOutcome> copy_or_move(const TransferRequest& request, const SourceState& source, bool made_backup,
                                     FileSystem& fs) {
  if (request.operation == FileOperation::kCopy) {
    // The source stays, so the copy need not be on disk before the next
    // file: the caller flushes its file system once at the end.
    SeenDigest digest(request, fs);
    auto copied = durable_copy(request.source, request.destination, fs, CopyFlush::kLater, made_hook(request),
                               digest.sink(), claims_of(request));
    if (!copied) return fail(with_taken_destination(std::move(copied.error()), request.destination));
    TransferOutcome outcome = copy_outcome(*copied, request.destination, fs);
    record_taken(source, outcome);
    outcome.destination_digest = digest.of(*copied);
    outcome.unflushed_device = copied->copy.device;
    return outcome;
  }
  auto renamed = rename_noreplace_os(request.source, request.destination, fs, claims_of(request));
  if (renamed) {
    // The file the rename carried, link or not: its inode comes along.
    TransferOutcome outcome{made_backup ? TransferKind::kOverwrite : TransferKind::kRename};
    outcome.destination_inode = static_cast<std::uint64_t>(source.identity.inode);
    outcome.destination_born_ns = source.born_ns;
    describe_left(source.identity, outcome);
    return outcome;
  }
  if (renamed.error() == EEXIST) return fail(destination_exists_error(request.destination));
  const std::string rename_text = SourceError::from_errno(renamed.error()).text();
  log::debug(kTarget, "rename failed, falling back to copy and delete",
             {log::field("source", display(request.source)), log::field("error", rename_text)});
  // A link is moved by rename only: copying would turn it into a file.
  if (source.is_link) return fail(error_from_errno(request.source, renamed.error()));
  SeenDigest digest(request, fs);
  auto copied = durable_copy(request.source, request.destination, fs, CopyFlush::kNow, made_hook(request),
                             digest.sink(), claims_of(request));
  if (!copied) return fail(with_taken_destination(std::move(copied.error()), request.destination));
  auto deleted = delete_copied_source(request.source, copied->source, request.destination, copied->copy, fs);
  if (!deleted) return fail(std::move(deleted.error()));
  TransferOutcome outcome{TransferKind::kCopyDelete};
  if (!*deleted) {
    outcome = copy_outcome(*copied, request.destination, fs);
  } else {
    outcome.destination_inode = static_cast<std::uint64_t>(copied->copy.inode);
    outcome.destination_born_ns = born_ns_of(request.destination, static_cast<std::uint64_t>(copied->copy.inode), fs);
    describe_left(copied->copy, outcome);
  }
  record_taken(source, outcome);
  outcome.destination_digest = digest.of(*copied);
  return outcome;
}

Result<TransferKind> seal(const TransferRequest& request, const SourceState& source, const SecretText& password,
                          bool made_backup, FileSystem& fs) {
  if (auto sealed = encrypt_file_to_vault(request.source, request.destination, password, fs, made_hook(request),
                                          claims_of(request));
      !sealed) {
    return fail(with_taken_destination(std::move(sealed.error()), request.destination));
  }
  if (request.operation == FileOperation::kCopy) return TransferKind::kCopy;
  const TransferKind moved = made_backup ? TransferKind::kOverwrite : TransferKind::kRename;
  auto present = path_exists(request.source, fs);
  if (present && !*present) return moved;
  auto same = present ? same_file_identity(request.source, source.identity, fs) : Result<bool>(fail(present.error()));
  if (!same) {
    warn_source_kept(request.source, format_app_error(same.error()));
    return TransferKind::kCopy;
  }
  if (!*same) {
    // The vault file holds the content as it was; the newer source stays.
    warn_source_kept(request.source, kChangedDuringCopy);
    return TransferKind::kCopy;
  }
  return delete_source(request.source, fs) ? moved : TransferKind::kCopy;
}

// Records what the vault file at `vault` holds (the length of the file as
// it was sealed, which may differ from what the analysis saw) and its inode.
void describe_vault_file(const std::filesystem::path& vault, TransferOutcome& outcome, FileSystem& fs) {
  auto status = fs.lstat_born(vault);
  if (!status) return;
  const struct stat* info = &status->info;
  outcome.destination_inode = static_cast<std::uint64_t>(info->st_ino);
  outcome.destination_born_ns = status->born_ns;
  if (static_cast<std::uint64_t>(info->st_size) < kVaultOverhead) return;
  outcome.copied_size = static_cast<std::uint64_t>(info->st_size) - kVaultOverhead;
}

template <typename Transfer>
Result<TransferOutcome> with_backup(const TransferRequest& request, bool encrypted, const Clock& clock, FileSystem& fs,
                                    Transfer&& transfer) {
  auto source = check_source(request, fs);
  if (!source) return fail(std::move(source.error()));
  auto set_aside = clear_destination(request, *source, encrypted, clock, fs);
  if (!set_aside) return fail(std::move(set_aside.error()));
  auto outcome = transfer(*source, set_aside->has_value());
  if (!outcome) {
    // It gets back the very name it had, in its own spelling.
    if (*set_aside) {
      restore_backup((*set_aside)->backup, (*set_aside)->path.value_or(request.destination), fs,
                     claims_of(request));
    }
    return fail(std::move(outcome.error()));
  }
  if (*set_aside) {
    outcome->backup = std::move((*set_aside)->backup);
    outcome->backup_size = (*set_aside)->size;
    outcome->backup_modified_ns = (*set_aside)->modified_ns;
    outcome->replaced_path = std::move((*set_aside)->path);
  }
  outcome->encrypted = encrypted;
  return outcome;
}

}  // namespace

AppError destination_exists_error(const std::filesystem::path& destination) {
  return invalid_input("Destination already exists: " + display(destination));
}

Result<TransferOutcome> transfer_file(const TransferRequest& request, const Clock& clock, FileSystem& fs) {
  return with_backup(request, false, clock, fs, [&](const SourceState& source, bool made_backup) {
    return copy_or_move(request, source, made_backup, fs);
  });
}

Result<TransferOutcome> transfer_file_sealed(const TransferRequest& request, const std::optional<SecretText>& password,
                                             const Clock& clock, FileSystem& fs) {
  if (!password) return fail(invalid_input("Sensitive vault password required for encrypted transfer"));
  return with_backup(request, true, clock, fs,
                     [&](const SourceState& source, bool made_backup) -> Result<TransferOutcome> {
                       auto kind = seal(request, source, *password, made_backup, fs);
                       if (!kind) return fail(std::move(kind.error()));
                       TransferOutcome outcome{*kind};
                       outcome.mode = static_cast<std::uint32_t>(source.file.st_mode & 0777);
                       outcome.modified_ns = nanoseconds_of(source.file.st_mtim);
                       describe_vault_file(request.destination, outcome, fs);
                       return outcome;
                     });
}

}  // namespace ordanex
