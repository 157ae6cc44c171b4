#pragma once
// Carrying out a reviewed plan: every included file moved, copied or sealed
// into a vault file at its planned destination, then verified and the
// emptied folders removed.

#include <atomic>
#include <functional>
#include <optional>

#include "analysis/event_sink.hpp"
#include "analysis/progress_throttle.hpp"
#include "base/time.hpp"
#include "executor/execution_report.hpp"
#include "executor/transfer_intent.hpp"
#include "fs/file_system.hpp"
#include "fs/noreplace_rename.hpp"
#include "fs/own_folders.hpp"
#include "planner/plan_records.hpp"
#include "settings/app_settings.hpp"
#include "state/secret_text.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

// What a run needs besides the plan and the settings. Everything but the
// file system and the clock may be left empty.
struct ExecutionContext {
  // The vault password as it was when the run started; none: sensitive
  // items to encrypt fail with "Sensitive vault password required ...".
  std::optional<SecretText> vault_password;
  // Read once before each item; set by another thread to stop the run.
  const std::atomic<bool>* cancel = nullptr;
  // Progress events go here, throttled through `progress_tick` (owned by
  // the caller, 0 at the start of the operation; none: every report goes
  // out): "execute" for the transfers (processed of total, the file's
  // name); then, once each, "flush" (the copies going to disk, processed =
  // the files transferred, no total) and "cleanup" (no count) when the run
  // comes to them; "verify" for the verification, as for the transfers.
  // The run cannot be cancelled any more once it sent "flush", "verify" or
  // "cleanup": every file is handled by then.
  EventSink* events = nullptr;
  ProgressTick* progress_tick = nullptr;
  // Called on the run's thread just before each transfer starts, with the
  // journal's meta and the entry the transfer will make, so the caller can
  // record the intent (JournalCheckpoint::record_intent): a process that
  // dies during the transfer leaves its intent, which recovery settles.
  std::function<Status(const SessionMeta&, const TransferIntent&)> transfer_starting;
  // Called on the run's thread when a file the transfer made (a copy, a
  // vault file) is whole and about to take its name, so the caller can
  // record it (JournalCheckpoint::record_made): recovery knows the run's
  // own file by it.
  std::function<Status(const SessionMeta&, const FileIdentity&)> transfer_made;
  // Called on the run's thread when a transfer whose intent was recorded
  // failed, at once, so the caller can mark the intent
  // (JournalCheckpoint::record_failed): recovery then never takes a file
  // that reached the destination some other way for the run's.
  std::function<Status(const SessionMeta&)> transfer_failed;
  // Called on the run's thread once the run made the verifier of its vault
  // password (journal.vault_verifier), before its first sealed file's
  // transfer, so the caller can record it (JournalCheckpoint::
  // record_verifier). When it fails the run stops before that file.
  std::function<Status(const SessionJournal&)> verifier_made;
  // Called on the run's thread just before the run makes destination
  // folders, with the journal whose created folders end in them, so the
  // caller can record them first (JournalCheckpoint::record_folders): a
  // process that dies right after making them leaves their record. When it
  // fails the folders are not made and the run stops before the file.
  std::function<Status(const SessionJournal&)> folders_creating;
  // Called on the run's thread with the journal as it stands each time it
  // gained an entry (its created folders come along), so the caller can keep
  // it on disk (JournalCheckpoint::update). The id and roots never change
  // between calls; entries and created folders are only appended. It comes
  // right after each transfer, before the next one starts.
  // When either call fails, the run stops before its next file (as a
  // cancellation does) and the report says why (journal_stop_text).
  std::function<Status(const SessionJournal&)> journal_updated;
  // Called on the run's thread just before the clean-up removes each empty
  // folder, with the journal as it stands (without that folder) and the
  // folder with its mode, so the caller can record it first
  // (JournalCheckpoint::record_removal): a process that dies during the
  // clean-up leaves a record of every folder it removed. When it fails the
  // folder stays and the clean-up ends (ERROR "empty folder clean-up
  // stopped: the session journal cannot be written" {session, error}).
  std::function<Status(const SessionJournal&, const RemovedDir&)> folder_removing;
  // Told each name a transfer claims by creating it, just before
  // (TransferHooks::claims; JournalCheckpoint::claims): recovery then knows
  // the empty file there as the run's. Null: claims go unnoted.
  ClaimWatch* claims = nullptr;
  // The program's own folders: an item whose source lies inside one, or
  // whose destination lies inside one that takes no files, fails with
  // nothing moved (OwnFolderGuard), and the clean-up leaves them alone.
  // Null: none.
  const OwnFolders* own_folders = nullptr;
  FileSystem* fs = nullptr;      // null: the real file system
  const Clock* clock = nullptr;  // null: the system clock (backup names, progress, createdAt)
};

struct ExecutionOutcome {
  ExecutionReport report;
  SessionJournal journal;  // one entry per transferred file, in item order
};

// Carries out `plan` with `settings` (operation, conflictPolicy,
// sensitiveEnabled, encryptSensitiveFiles, verifyAfterExecute,
// verifyFullHash, duplicateHashMode, cleanupEmptyDirs); the plan's own
// operation is not used. Never fails: a file that cannot be handled becomes
// a failure record and the run goes on.
//
// Safety, for every file:
//  - nothing is ever replaced: every rename and copy refuses a file that
//    stands at its destination, also one that appeared after the check
//    ("Destination already exists: ..."); an overwrite first moves the old
//    file aside to "{name}.replaced-{local time %Y%m%d%H%M%S}" (with "-1",
//    "-2", ... when taken) and moves it back when the transfer fails;
//  - copies are whole or absent (temporary name, size check, no-replace
//    rename): after a failure no partial file stands at the destination;
//    a copy is fsynced before its source is deleted; with the copy
//    operation (sources stay) the copies go to stable storage together,
//    one syncfs per destination file system once the transfers ended
//    (ERROR "copies could not be flushed to disk" {dir, error} when that
//    fails), before the caller's final journal save;
//  - a source is deleted only after its copy (or vault file) is on disk and
//    only while it is still the very file that was copied;
//  - only regular files (or links to them) are transferred;
//  - before its first sealed file the run keeps a verifier of the password
//    it seals with in the journal (vault_verifier), which undo asks; a
//    verifier that cannot be made fails that file, which stays in place.
// The journal is handed to `journal_updated` as it grows and returned at the
// end; the caller saves it. Cancellation, or a journal that cannot be kept
// on disk, ends the transfer loop only: verification and clean-up still run. Runs on the caller's thread and takes
// no lock.
ExecutionOutcome execute_plan(const OrganizationPlan& plan, const AppSettings& settings,
                              const ExecutionContext& context);

class JournalCheckpoint;
// Points the journal calls of `context` (transfer_starting, transfer_made,
// transfer_failed, verifier_made, folders_creating, journal_updated) at `checkpoint`,
// which must outlive the run.
void keep_journal_with(ExecutionContext& context, JournalCheckpoint& checkpoint);

}  // namespace ordanex
