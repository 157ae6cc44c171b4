#include "commands/apply_body.hpp"

#include "analysis/progress_throttle.hpp"
#include "base/log.hpp"
#include "commands/command_failure_log.hpp"
#include "executor/execute_plan.hpp"
#include "executor/execution_report.hpp"
#include "executor/journal_checkpoint.hpp"
#include "state/program_folders.hpp"

namespace ordanex {
namespace {

// A copy of the journal that a run keeps growing, taking only what is new
// at each update (entries and created folders are only ever appended), and
// every folder the run announced it removes, and the verifier of the
// password it seals with.
class JournalMirror {
 public:
  void follow(const SessionJournal& journal) {
    mirror_.meta = journal.meta;
    if (journal.vault_verifier) mirror_.vault_verifier = journal.vault_verifier;
    mirror_.entries.insert(mirror_.entries.end(), journal.entries.begin() + mirror_.entries.size(),
                           journal.entries.end());
    mirror_.created_dirs.insert(mirror_.created_dirs.end(), journal.created_dirs.begin() + mirror_.created_dirs.size(),
                                journal.created_dirs.end());
    seen_ = true;
  }
  // A folder the run is about to remove: kept even if it then stays, as a
  // record of it is harmless and a removal without one is not.
  void follow_removal(const SessionJournal& journal, const RemovedDir& dir) {
    follow(journal);
    mirror_.removed_dirs.push_back(dir);
  }
  bool seen() const { return seen_; }
  const SessionJournal& journal() const { return mirror_; }

 private:
  SessionJournal mirror_;
  bool seen_ = false;
};

// Saves the run's final journal; a failure is logged, the run's report
// stands. Gives whether the run is recorded for History: false only for a
// run with nothing to save (it transferred nothing). A failed final save
// leaves the pending log, which the next start folds into the session.
bool finish_journal(JournalCheckpoint& checkpoint, const SessionJournal& journal) {
  auto saved = checkpoint.finish(journal);
  if (!saved) {
    log::error(kCommandsLogTarget, "failed to save session journal",
               {log::field("error", format_app_error(saved.error()))});
    return true;
  }
  return saved->has_value();
}

}  // namespace

ApplyRun run_apply(ApplyJob& job, FileSystem& fs) {
  JournalCheckpoint checkpoint(job.state.paths->sessions_dir, fs);
  JournalMirror mirror;
  ProgressTick tick{0};

  ExecutionContext context;
  context.vault_password = current_vault_password(job.state);
  context.cancel = job.state.cancel_flag.get();
  context.events = &job.events;
  context.progress_tick = &tick;
  context.fs = &fs;
  const OwnFolders own_folders = program_folders(job.state, job.settings, fs);
  context.own_folders = &own_folders;
  keep_journal_with(context, checkpoint);
  context.journal_updated = [&](const SessionJournal& journal) {
    mirror.follow(journal);
    return checkpoint.update(journal);
  };
  context.verifier_made = [&](const SessionJournal& journal) {
    mirror.follow(journal);
    return checkpoint.record_verifier(journal);
  };
  context.folders_creating = [&](const SessionJournal& journal) {
    mirror.follow(journal);
    return checkpoint.record_folders(journal);
  };
  context.folder_removing = [&](const SessionJournal& journal, const RemovedDir& dir) {
    mirror.follow_removal(journal, dir);
    return checkpoint.record_removal(journal, dir);
  };

  std::optional<ExecutionOutcome> outcome;
  try {
    outcome = execute_plan(*job.plan, job.settings, context);
  } catch (...) {
    if (mirror.seen()) finish_journal(checkpoint, mirror.journal());
    throw;
  }
  outcome->report.recorded = finish_journal(checkpoint, outcome->journal);
  return ApplyRun{execution_report_json(outcome->report), outcome->report.processed, outcome->report.failed};
}

}  // namespace ordanex
