// A plan carried out and then undone leaves the tree exactly as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "executor/execute_plan.hpp"
#include "executor/executor_test_support.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"
#include "undo/tree_state_testing.hpp"
#include "undo/undo_worker.hpp"

namespace ordanex {
namespace {

using executor_testing::plain_settings;
using executor_testing::plan_item;
using executor_testing::plan_of;
using executor_testing::test_password;
using testing::TempDir;
using tree_testing::tree_state;

namespace fsys = std::filesystem;

struct Move {
  const char* source;       // below in/
  const char* destination;  // below out/
  bool sensitive = false;
};

struct Case {
  const char* name;
  FileOperation operation;
  ConflictPolicy policy;
  bool cleanup;
  std::vector<Move> moves;
  std::vector<const char*> already_there;  // files below out/ before the run
};

TEST(ApplyThenUndo, RestoresTheTreeExactly) {
  const std::vector<Case> cases = {
      {"move into new folders, with clean-up of the emptied ones", FileOperation::kMove, ConflictPolicy::kRename, true,
       {{"a.jpg", "Images/a.jpg"}, {"docs/b.pdf", "PDF/b.pdf"}, {"docs/deep/c.txt", "Documents/Notes/c.txt"}},
       {}},
      {"copy", FileOperation::kCopy, ConflictPolicy::kRename, false,
       {{"a.jpg", "Images/a.jpg"}, {"docs/b.pdf", "PDF/b.pdf"}}, {}},
      {"move over existing files, kept as backups", FileOperation::kMove, ConflictPolicy::kOverwrite, false,
       {{"a.jpg", "Images/a.jpg"}, {"docs/b.pdf", "PDF/b.pdf"}}, {"Images/a.jpg", "PDF/b.pdf"}},
      {"copy over existing files, kept as backups", FileOperation::kCopy, ConflictPolicy::kOverwrite, false,
       {{"a.jpg", "Images/a.jpg"}, {"docs/b.pdf", "PDF/b.pdf"}}, {"Images/a.jpg"}},
      {"sealed into vault files by a move", FileOperation::kMove, ConflictPolicy::kRename, false,
       {{"secret/key.txt", "Sensitive/key.txt.vault", true}, {"a.jpg", "Images/a.jpg"}}, {}},
      {"sealed into vault files by a copy", FileOperation::kCopy, ConflictPolicy::kRename, false,
       {{"secret/key.txt", "Sensitive/key.txt.vault", true}, {"a.jpg", "Images/a.jpg"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    TempDir sessions;
    std::vector<PlanItem> items;
    for (const Move& move : c.moves) {
      const std::string content = std::string("content of ") + move.source;
      tree.write(std::string("in/") + move.source, content);
      items.push_back(plan_item(tree / "in" / move.source, tree / "out" / move.destination, content.size(),
                                move.sensitive));
    }
    // Files and folders with their own permissions and times travel and
    // come back with them, sealed ones too; folders the clean-up removes
    // (emptied by the run, or empty before it) come back as they were.
    fsys::permissions(tree / "in/a.jpg", fsys::perms::owner_read | fsys::perms::owner_write);
    for (const Move& move : c.moves) {
      const fsys::path source = tree / "in" / move.source;
      fsys::last_write_time(source, fsys::file_time_type(std::chrono::seconds(1'600'000'000)));
      if (move.sensitive) fsys::permissions(source, fsys::perms(0640));
      if (source.parent_path() != tree / "in") fsys::permissions(source.parent_path(), fsys::perms(0750));
    }
    fsys::create_directories(tree / "in/empty/private");
    fsys::permissions(tree / "in/empty/private", fsys::perms(0700));
    for (const char* path : c.already_there) tree.write(std::string("out/") + path, "was here before");
    const std::string before = tree_state(tree.path());

    AppSettings settings = plain_settings(c.operation, c.policy);
    settings.cleanup_empty_dirs = c.cleanup;
    ExecutionContext context;
    context.vault_password = test_password();
    ExecutionOutcome outcome = execute_plan(plan_of(items, {(tree / "in").string()}), settings, context);
    ASSERT_EQ(outcome.report.failed, 0u) << execution_report_json(outcome.report);
    ASSERT_EQ(outcome.journal.entries.size(), c.moves.size());
    ASSERT_NE(tree_state(tree.path()), before);
    ASSERT_TRUE(save_session_journal(sessions.path(), outcome.journal));

    RecordingEventSink events;
    auto undone = undo_worker(sessions.path(), outcome.journal.meta.id, test_password(), events);
    ASSERT_TRUE(undone) << format_app_error(undone.error());
    EXPECT_EQ(undone->failed, 0u) << undo_report_json(*undone);
    EXPECT_EQ(tree_state(tree.path()), before);
  }
}


// Runs `plan` as the apply does, keeping its journal on disk; without
// `finish` the process "dies" at the end of the run, before the final save.
ExecutionOutcome run_keeping_journal(const OrganizationPlan& plan, const AppSettings& settings,
                                     const fsys::path& sessions, bool finish) {
  JournalCheckpoint checkpoint(sessions);
  ExecutionContext context;
  keep_journal_with(context, checkpoint);
  ExecutionOutcome outcome = execute_plan(plan, settings, context);
  if (finish) (void)checkpoint.finish(outcome.journal);
  return outcome;
}

// A run in which no file succeeds records nothing, whether it ends or dies
// at its end: no later recovery may turn the intent of a failed transfer
// into an entry, whose undo would move or delete a file the run never
// placed.
TEST(ApplyThenUndo, ARunWhoseTransfersAllFailedRecordsNothingThatAnUndoCouldTakeAFileBy) {
  for (const bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "the run ended" : "the run died at its end");
    {
      SCOPED_TRACE("a file with the same bytes saved at the destination after the analysis");
      TempDir tree;
      TempDir sessions;
      const auto source = tree.write("in/a.txt", "same bytes");
      tree.write("out/Documents/a.txt", "same bytes");
      const auto outcome =
          run_keeping_journal(plan_of({plan_item(source, tree / "out/Documents/a.txt", 10)}, {(tree / "in").string()}),
                              plain_settings(FileOperation::kMove), sessions.path(), finished);
      ASSERT_EQ(outcome.report.failed, 1u);
      recover_interrupted_journals(sessions.path());  // the next start
      EXPECT_TRUE(list_session_metas(sessions.path()).empty());
      EXPECT_EQ(tree.read("out/Documents/a.txt"), "same bytes");
      EXPECT_EQ(tree.read("in/a.txt"), "same bytes");
    }
    {
      SCOPED_TRACE("overwrite: the source removed after the analysis, its destination taken by an earlier run");
      TempDir tree;
      TempDir sessions;
      const AppSettings overwrite = plain_settings(FileOperation::kMove, ConflictPolicy::kOverwrite);
      const auto first = tree.write("first/a.txt", "first");
      const auto out = tree / "OUT/Documents/Text/a.txt";
      const auto run1 = run_keeping_journal(plan_of({plan_item(first, out, 5)}, {(tree / "first").string()}),
                                            overwrite, sessions.path(), true);
      ASSERT_EQ(run1.report.succeeded, 1u);
      const auto gone = tree.write("x/a.txt", "second");
      fsys::remove(gone);
      const auto run2 = run_keeping_journal(plan_of({plan_item(gone, out, 6)}, {(tree / "x").string()}), overwrite,
                                            sessions.path(), finished);
      ASSERT_EQ(run2.report.succeeded, 0u);
      recover_interrupted_journals(sessions.path());
      const auto metas = list_session_metas(sessions.path());
      ASSERT_EQ(metas.size(), 1u);
      EXPECT_EQ(metas[0].id, run1.journal.meta.id);
      RecordingEventSink events;
      auto undone = undo_worker(sessions.path(), run1.journal.meta.id, std::nullopt, events);
      ASSERT_TRUE(undone) << format_app_error(undone.error());
      EXPECT_EQ(undone->restored, 1u);
      EXPECT_EQ(tree.read("first/a.txt"), "first");
      EXPECT_FALSE(fsys::exists(gone));
    }
  }
}

// With overwrite, the file standing at the destination is first set aside
// under a backup name. A kill after that leaves it either put back (the
// move never happened) or recorded as the entry's backup, so the undo
// brings it back.
TEST(ApplyThenUndo, AnOverwriteKilledAfterSettingTheOldFileAsideLosesNeitherFile) {
  struct Case {
    const char* name;
    int renames_before_kill;  // the old file set aside, then the move, then the journal's first save
  };
  for (const Case& c : {Case{"after the old file was set aside", 1}, Case{"after the move, before its record", 2}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto source = dir.write("in/f.txt", "new");
    const auto destination = dir.write("out/f.txt", "old");
    const OrganizationPlan plan = plan_of({plan_item(source, destination, 3)}, {(dir / "in").string()});
    const auto sessions = dir / "sessions";
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      FaultyFileSystem fs;
      fs.add_rule(FaultRule{.op = FsOp::kRename, .skip = c.renames_before_kill, .before = [](const FsCall&) {
                              ::kill(::getpid(), SIGKILL);
                            }});
      JournalCheckpoint checkpoint(sessions, fs);
      ExecutionContext context;
      context.fs = &fs;
      keep_journal_with(context, checkpoint);
      auto outcome = execute_plan(plan, plain_settings(FileOperation::kMove, ConflictPolicy::kOverwrite), context);
      (void)checkpoint.finish(outcome.journal);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed: " << status;

    recover_interrupted_journals(sessions);
    for (const SessionMeta& meta : list_session_metas(sessions)) {
      RecordingEventSink events;
      auto undone = undo_worker(sessions, meta.id, std::nullopt, events);
      ASSERT_TRUE(undone) << format_app_error(undone.error());
      EXPECT_EQ(undone->failed, 0u);
    }
    EXPECT_EQ(dir.read("in/f.txt"), "new");
    EXPECT_EQ(dir.read("out/f.txt"), "old");
    EXPECT_EQ(std::distance(fsys::directory_iterator(dir / "out"), fsys::directory_iterator()),
              1);
  }
}


}  // namespace
}  // namespace ordanex
