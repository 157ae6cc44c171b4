#pragma once
// Keeping the journal of a running session on disk, so that a process that
// dies at any point leaves a journal listing every file it transferred.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "fs/unique_fd.hpp"
#include "storage/session_files.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

// The pending log of a session (pending_journal_path, in storage) holds what
// a run recorded since its journal was last saved whole; the session list
// never reads it (only "json" files count).

// Saves the journal of one running session as it grows. A run calls
// update() each time its journal gained an entry (or a created folder), and
// finish() once at the end.
//  - The journal is saved whole (save_session_journal: temporary file,
//    fsync, rename) at the first update, then at most once a second: when
//    a second has passed and the journal has doubled since its last whole
//    save (so the whole saves of a long run cost about twice its final
//    journal, not a copy of it every second).
//  - Every other update appends what is new (entries and created folders)
//    to the pending log as one line, with one write call: cheap enough for
//    every file, and it survives the death of the process. The log is
//    fsynced once a second, so a power cut loses at most the last second.
//    recover_interrupted_journals() folds a log left by a dead process back
//    into its journal.
//  - finish() saves the journal whole when it holds at least one entry (or
//    was saved before) and removes the pending log.
// A failed checkpoint never stops the run: it logs WARN "journal checkpoint
// failed" {session, error} and is tried again at the next update; the error
// of the final save is finish()'s result.
// Construction first recovers the journals of earlier runs that died
// (recover_interrupted_journals), so a crash is mended at the next run at
// the latest. The log is locked (flock) while its run lives.
// One object per run; not thread-safe (the run's thread calls it).
class JournalCheckpoint {
 public:
  using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

  explicit JournalCheckpoint(std::filesystem::path sessions_dir, FileSystem& fs = real_file_system(),
                             SteadyNow now = nullptr);
  ~JournalCheckpoint();
  JournalCheckpoint(const JournalCheckpoint&) = delete;
  JournalCheckpoint& operator=(const JournalCheckpoint&) = delete;

  // `journal` as it stands now; entries and created folders are only ever
  // appended between calls, and the id never changes.
  void update(const SessionJournal& journal);
  // The final save. Gives the journal's path, or none when there was
  // nothing to save (no entry and no earlier save).
  Result<std::optional<std::filesystem::path>> finish(const SessionJournal& journal);

  // Whole saves made so far (for tests and benchmarks).
  std::size_t whole_saves() const { return whole_saves_; }

 private:
  Status save_whole(const SessionJournal& journal);
  Status append_pending(const SessionJournal& journal);

  std::filesystem::path sessions_dir_;
  FileSystem& fs_;
  SteadyNow now_;
  std::optional<std::chrono::steady_clock::time_point> last_tick_;  // the first whole save, then each second
  std::size_t whole_entries_ = 0;                                   // entries in the last whole save
  std::size_t whole_dirs_ = 0;                                      // created folders in the last whole save
  std::size_t saved_entries_ = 0;                                   // entries and folders on disk (whole save or log)
  std::size_t saved_dirs_ = 0;
  std::size_t whole_saves_ = 0;
  UniqueFd pending_;
  std::filesystem::path pending_path_;
};

// Folds every pending log in `sessions_dir` (left by a process that died
// during a run) into its journal: the entries and created folders the log
// holds beyond the saved journal are appended, the journal is saved whole
// and the log removed. A log without a journal becomes one; a torn last line
// is ignored. Logs INFO "interrupted session journal recovered" {session,
// entries}. Gives the number of journals recovered; a log that cannot be
// read (also one over kMaxJournalFileBytes) or saved stays for the next
// attempt (WARN "pending journal not recovered" {path, error}). The log of
// a living run (locked) is left alone, and so is an empty one. Meant for start-up; also run by every new
// JournalCheckpoint. Thread-safe.
std::size_t recover_interrupted_journals(const std::filesystem::path& sessions_dir,
                                         FileSystem& fs = real_file_system());

}  // namespace ordanex
