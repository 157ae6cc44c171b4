#pragma once
// Keeping the journal of a running session on disk, so that a process that
// dies at any point leaves a journal listing every file it transferred.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/app_error.hpp"
#include "executor/transfer_intent.hpp"
#include "fs/file_system.hpp"
#include "fs/noreplace_rename.hpp"
#include "fs/unique_fd.hpp"
#include "storage/session_files.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

// The pending log of a session (pending_journal_path, in storage) holds what
// a run recorded since its journal was last saved whole; the session list
// never reads it (only "json" files count).

// Saves the journal of one running session as it grows. A run calls
// record_folders() before it makes folders, record_intent() just before
// each transfer, record_failed() at once when a transfer fails after its
// intent, update() each time its journal gained an entry (or a created
// folder), and finish() once at the end.
//  - The journal is saved whole (save_session_journal: temporary file,
//    fsync, rename) at the first update, then at most once a second: when
//    a second has passed and the journal has doubled since its last whole
//    save (so the whole saves of a long run cost about twice its final
//    journal, not a copy of it every second).
//  - Every intent, and every other update (what is new: entries and
//    created folders), is appended to the pending log as one line: cheap
//    enough for every file, and it survives the death of the process. The
//    log is fsynced once a second, so a power cut loses at most the last
//    second. recover_interrupted_journals() folds a log left by a dead
//    process back into its journal and settles the intent of the transfer
//    it died in.
//  - An update that adds exactly what the last intent announced (its entry
//    and its folders) is logged as a short line standing for that intent's
//    entry, and that line is held and written together with the next
//    intent, in one write call: until then the intent is the log's last
//    line, and recovery settles it from the disk to the same entry. Held
//    lines are also written at the once-a-second fsync, by a failed whole
//    save, by a failed finish() and by the destructor.
//  - A copy or vault file the transfer makes is told by record_made() just
//    before it takes its name, so recovery knows the run's own file.
//  - The run hands claims() to every placing of its transfers: from
//    record_intent() until finish(), a name a transfer claims by creating
//    it empty is noted in the log just before (claimed_line), under the
//    last intent, so recovery removes that placeholder when the rename over
//    it never came. Before the first intent and after finish() claims go
//    unnoted.
//  - finish() saves the journal whole when it holds at least one entry (or
//    was saved before) and removes the pending log; a run without an entry
//    removes its log too, and the folders it made that stayed empty. Only a
//    final save that failed leaves the log, as the run's record.
// An intent or update that could not be put on disk (neither in the log nor
// in a whole save) fails, and the run stops before its next file: the file
// it would move could not be undone. Each failure is also logged, WARN
// "journal checkpoint failed" {session, error}. A failed whole save while
// the log holds everything is only logged and tried again a second later.
// Construction first recovers the journals of earlier runs that died
// (recover_interrupted_journals), so a crash is mended at the next run at
// the latest. The log is locked (flock) while its run lives, and removed
// before the lock goes; a log that cannot be locked is not written to (the
// checkpoint fails).
// One object per run; not thread-safe (the run's thread calls it).
class JournalCheckpoint {
 public:
  using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

  explicit JournalCheckpoint(std::filesystem::path sessions_dir, FileSystem& fs = real_file_system(),
                             SteadyNow now = nullptr);
  ~JournalCheckpoint();
  JournalCheckpoint(const JournalCheckpoint&) = delete;
  JournalCheckpoint& operator=(const JournalCheckpoint&) = delete;

  // Records that the transfer `intent` describes is about to start, in the
  // session `meta` describes (its id never changes).
  Status record_intent(const SessionMeta& meta, const TransferIntent& intent);
  // Records that the transfer of the last intent made the file `made` (a
  // copy, a vault file), which is whole and about to take its name.
  Status record_made(std::string_view id, const FileIdentity& made);
  // Records that the transfer of the last intent failed, at once: one short
  // line, and recovery never settles an intent so marked, also when the
  // file it names reached its destination some other way (moved there by
  // hand, or by another run of the same plan).
  Status record_failed(std::string_view id);
  // Records the verifier of the vault password (journal.vault_verifier), once
  // a run made it and before the intent of its first sealed file: one line
  // in the pending log, so recovery gives it to the journal with the sealed
  // files. A journal without one writes nothing.
  Status record_verifier(const SessionJournal& journal);
  // Records the folders a run is about to make, before it makes them:
  // `journal` as it stands with them at the end of its created folders
  // (entries may be none yet). One line in the pending log, so recovery
  // lists them in the journal, or removes those still empty when the run
  // recorded no entry.
  Status record_folders(const SessionJournal& journal);
  // `journal` as it stands now; entries and created folders are only ever
  // appended between calls, and the id never changes. Removed folders that
  // reached the journal without record_removal() are logged here when they
  // are all that is new (a clean-up comes after the transfers).
  Status update(const SessionJournal& journal);
  // Records that the run is about to remove the empty folder `dir` (its
  // mode read before), `journal` being the journal as it stands without it:
  // one line in the pending log, written before the rmdir, so a process that
  // dies during its clean-up leaves a record of every folder it removed
  // (recovery lists them in the journal). What the log lacks of the
  // journal's entries and created folders goes in the same write, before
  // it. The log is fsynced once a second, as for update(). A journal
  // without entries writes nothing (such a run saves no journal). A
  // failure means the folder must stay; it is logged as update()'s are.
  // A folder recorded and then not removed is harmless: undo makes again
  // only the folders that are missing.
  Status record_removal(const SessionJournal& journal, const RemovedDir& dir);
  // The final save. Gives the journal's path, or none when there was
  // nothing to save (no entry and no earlier save).
  Result<std::optional<std::filesystem::path>> finish(const SessionJournal& journal);

  // Closes and removes the pending log, for a run whose record is kept
  // elsewhere (an undo, once the journal is saved as reverted).
  void discard_log();

  // The notes of the names this run's placings claim (see above), to hand
  // to each placing. Lives as long as the checkpoint.
  ClaimWatch& claims() { return claim_notes_; }

  // Whole saves made so far (for tests and benchmarks).
  std::size_t whole_saves() const { return whole_saves_; }

 private:
  // Notes the names the transfers of this run claim (see record_intent).
  struct ClaimNotes final : ClaimWatch {
    explicit ClaimNotes(JournalCheckpoint& checkpoint) : owner(checkpoint) {}
    Status claiming(const std::filesystem::path& to) override;
    JournalCheckpoint& owner;
    std::string id;  // of the session whose intent was recorded last
    bool noting = false;  // from the first intent until finish()
  };

  Status save_whole(const SessionJournal& journal);
  Status append_pending(const SessionJournal& journal);
  Status append_line(std::string_view id, std::string_view line);
  Status append_after_held(std::string_view id, std::string_view line);
  void close_log();
  Status append_removed(const SessionJournal& journal, const RemovedDir* next);
  bool adds_only_last_intent(const SessionJournal& journal) const;
  Status write_held(std::string_view id);
  void drop_held();
  // The entries and created folders the log holds once the held line is
  // written.
  std::pair<std::size_t, std::size_t> logged_counts() const;
  void warn(std::string_view id, const Status& failed) const;

  std::filesystem::path sessions_dir_;
  FileSystem& fs_;
  SteadyNow now_;
  std::optional<std::chrono::steady_clock::time_point> last_tick_;  // the first whole save, then each second
  std::size_t whole_entries_ = 0;                                   // entries in the last whole save
  std::size_t whole_dirs_ = 0;                                      // created folders in the last whole save
  std::size_t saved_entries_ = 0;                                   // entries and folders on disk (whole save or log)
  std::size_t saved_dirs_ = 0;
  std::size_t saved_removed_ = 0;  // removed folders on disk (whole save or log)
  std::size_t whole_saves_ = 0;
  UniqueFd pending_;
  bool torn_ = false;  // the last write into the log failed
  std::filesystem::path pending_path_;
  std::optional<TransferIntent> last_intent_;  // recorded and not yet followed by an update
  std::optional<std::pair<SessionMeta, std::string>> intent_meta_;  // the meta of the intents (counts 0), written
  std::string held_line_;                      // an update's line, written with the next intent
  std::size_t held_entries_ = 0;               // entries and folders on disk once it is written
  std::size_t held_dirs_ = 0;
  ClaimNotes claim_notes_{*this};
};

// The text a run gives the user when it stopped because its journal could
// not be written: why, and where (the error names the file in the sessions
// folder). Pure.
std::string journal_stop_text(const AppError& error);

// Appends to `text` the compact journal a pending log line carries: `meta`
// with only `entries` and `created_dirs` (and `removed_dirs`, when any).
// Pure.
void append_compact_journal(std::string& text, const SessionMeta& meta, std::span<const JournalEntry> entries,
                            std::span<const std::string> created_dirs);
// The same with the meta already written (compact_meta_json), and the
// journal's `vaultVerifier` last when given. Pure.
void append_compact_journal(std::string& text, std::string_view meta_json, std::span<const JournalEntry> entries,
                            std::span<const std::string> created_dirs,
                            std::span<const RemovedDir> removed_dirs = {},
                            std::optional<std::string_view> vault_verifier = std::nullopt);
// `meta` as the compact JSON object the lines carry. Pure.
std::string compact_meta_json(const SessionMeta& meta);

// Folds every pending log in `sessions_dir` (left by a process that died
// during a run) into its journal: the entries and created folders the log
// holds beyond the saved journal are appended (the saved meta is kept, with
// its counts brought up to date), the journal is saved whole and the log
// removed. A log without a journal becomes one; a torn last line is
// ignored; a line of another session than the log's own is refused (WARN
// "pending journal line of another session refused" {path, session}). An
// intent the log ends with (the process died during that transfer) is
// settled from the disk (settle_intent), and the entry it gives, if the
// journal does not hold it yet, is appended; an intent marked failed is
// never settled. The log of an undo cut short marks the journal's entries
// whose files its steps brought back (undone "restored": the file it
// moved or made stands at the source), so the next undo counts them
// without doing them again. A log that gives no entry at all has the folders it lists
// removed where they are empty (its run moved nothing into them). The
// verifier of the vault password a log tells goes to a journal that has
// none. Logs INFO "interrupted session
// journal recovered" {session, entries}. Gives the number of journals
// recovered; a log that cannot be read (also one over kMaxJournalFileBytes)
// or saved stays for the next attempt (WARN "pending journal not recovered"
// {path, error}), and so does one whose journal file holds another
// session's id (WARN "pending journal left: its journal names another
// session" {path, session}): a journal is only ever saved under its own
// file's name. The log of a living run (locked) is left alone, and so is an
// empty one; only the very file locked is read (through its descriptor)
// and removed (while locked), never a newer log that took its name. Meant
// for start-up; also run by every new JournalCheckpoint. Thread-safe.
std::size_t recover_interrupted_journals(const std::filesystem::path& sessions_dir,
                                         FileSystem& fs = real_file_system());

}  // namespace ordanex
