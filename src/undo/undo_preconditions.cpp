#include "undo/undo_preconditions.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>

#include "base/log.hpp"
#include "base/text.hpp"
#include "storage/session_files.hpp"
#include "undo/sealed_entry_checks.hpp"
#include "undo/undo_entry.hpp"
#include "vault/password_hash.hpp"
#include "vault/vault_file.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::executor";

std::string display(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

// An empty log holds nothing to fold in (a run that died before its first
// line); recovery leaves it, and so may the undo.
Status require_no_pending_log(const std::filesystem::path& sessions_dir, std::string_view session_id, FileSystem& fs) {
  const std::filesystem::path log = pending_journal_path(sessions_dir, session_id);
  auto info = fs.lstat(log);
  if (!info) {
    if (info.error() == ENOENT) return {};
    return fail(error_from_errno(log, info.error()));
  }
  if (info->st_size == 0) return {};
  log::warn(kTarget, "undo refused: pending journal not recovered",
            {log::field("session", std::string(session_id)), log::field("path", display(log))});
  return fail(invalid_input(kRecordIncompleteReason));
}

bool is_missing(const AppError& error) {
  if (error.is<errors::PathNotFound>()) return true;
  const auto* io = error.get_if<errors::Io>();
  return io != nullptr && io->source.kind() == SourceError::Kind::kOs && io->source.os_code() == ENOTDIR;
}

// A journal without the verifier of its password: one run seals all its
// files with one password, so a vault file that does not open while another
// of the session does is damaged, and no password would ever open it: its
// entry fails on its own. Only when none opens can the password be the
// wrong one. Every standing one is opened, also after one opened, so that
// one that cannot be read still stops the undo.
Status require_a_vault_file_opens(const SessionJournal& journal, const SecretText& password, FileSystem& fs) {
  std::size_t standing = 0;
  std::size_t opening = 0;
  for (const JournalEntry& entry : journal.entries) {
    if (!entry.encrypted) continue;
    const std::filesystem::path vault(entry.destination_path);
    if (!vault.is_absolute()) continue;
    auto opens = vault_opens_with(vault, password, fs);
    if (!opens) {
      if (is_missing(opens.error())) continue;
      return fail(std::move(opens.error()));
    }
    ++standing;
    if (*opens) ++opening;
  }
  if (standing == 0 || opening > 0) return {};
  log::warn(kTarget, "undo refused: no vault file opens with the password",
            {log::field("session", journal.meta.id), log::field("vault_files", standing)});
  return fail(invalid_input(kVaultFilesDoNotOpenReason));
}

}  // namespace

Status check_undoable(const std::filesystem::path& sessions_dir, std::string_view session_id,
                      const SessionJournal& journal, const std::optional<SecretText>& password, LaterSessions& later,
                      FileSystem& fs) {
  // Undoing the saved part alone would mark the session reverted with its
  // last files still moved, and the undo's own record would take the log's
  // place: the only record of those files.
  if (Status complete = require_no_pending_log(sessions_dir, session_id, fs); !complete) return complete;
  const bool sealed = std::any_of(journal.entries.begin(), journal.entries.end(),
                                  [](const JournalEntry& entry) { return entry.encrypted; });
  if (!sealed) return {};
  // What the undo can foresee would fail a sealed entry refuses it before
  // anything changes, rather than leave the session half undone.
  SessionNames names(sessions_dir, fs);
  auto standing = check_sealed_entries(journal, later, names, fs);
  if (!standing) {
    log::warn(kTarget, "undo refused: an encrypted file could not be restored now",
              {log::field("session", journal.meta.id), log::field("error", format_app_error(standing.error()))});
    return fail(std::move(standing.error()));
  }
  // No vault file left to open: no password changes what the undo can do.
  if (*standing == 0) return {};
  if (!password) return fail(invalid_input(kPasswordRequiredReason));
  if (!journal.vault_verifier) return require_a_vault_file_opens(journal, *password, fs);
  // What stands at a destination now need not be what the session sealed
  // (a vault file moved away, another run's file in its place): only the
  // verifier tells the password that opens the session's own.
  if (verify_password(*journal.vault_verifier, *password)) return {};
  log::warn(kTarget, "undo refused: the session was sealed with another vault password",
            {log::field("session", journal.meta.id)});
  return fail(invalid_input(kSealedWithAnotherPasswordReason));
}

Status check_undoable(const std::filesystem::path& sessions_dir, std::string_view session_id,
                      const SessionJournal& journal, const std::optional<SecretText>& password, FileSystem& fs) {
  LaterSessions later(sessions_dir, journal.meta, fs);
  return check_undoable(sessions_dir, session_id, journal, password, later, fs);
}

}  // namespace ordanex
