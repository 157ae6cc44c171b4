// A session stays undoable while a file of it is still sealed: undone again
// once the cause is gone, it brings back the rest, and what is already
// back counts as restored without being done again.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "undo/tree_state_testing.hpp"
#include "undo/undo_entry.hpp"
#include "undo/undo_testing.hpp"

namespace ordanex {
namespace {

using executor_testing::plain_settings;
using executor_testing::plan_item;
using executor_testing::plan_of;
using executor_testing::test_password;
using tree_testing::file_contents;
using undo_testing::failure_texts;
using undo_testing::in_folder;
using undo_testing::run_keeping_journal;
using undo_testing::SealedRun;

namespace fsys = std::filesystem;

// What the look ahead cannot foresee (or a cause that arises while the
// undo runs) fails a sealed entry: the undo brings back what it can and
// leaves the session undoable, its vault file where its next undo opens
// it. Once the cause is gone, the next undo brings back the rest, every
// file byte for byte, and marks the session reverted.
TEST(UndoAgain, ASealedFileThatCouldNotComeBackLeavesTheSessionUndoableUntilItDoes) {
  struct Case {
    const char* name;
    std::function<void(SealedRun& run)> put;
    std::vector<std::string> failures;  // of the first undo; empty when it is refused
    std::function<void(SealedRun& run)> remove;
    std::string refused = "";       // the first undo's refusal, when the look ahead tells the cause
    bool diary = false;             // the run sealed in/notes/diary.txt first
    std::string secret = "secret";  // what the run sealed
  };
  const std::string grown(64 * 1024, 'g');  // from the 6 bytes the analysis saw
  const std::vector<Case> cases = {
      {"the output folder away (a drive not mounted) during the undo",
       [](SealedRun& run) { fsys::rename(run.tree / "out", run.tree / "out-away"); },
       {"PATH_NOT_FOUND Path not found: {tree}/out/Music/song.mp3", "PATH_NOT_FOUND Path not found: {vault}"},
       [](SealedRun& run) { fsys::rename(run.tree / "out-away", run.tree / "out"); }},
      {"no inode left on the original folder's file system, which reports no counts",
       [](SealedRun& run) {
         run.fs.hide_inode_counts();
         run.fs.fail_matching(FsOp::kOpen, in_folder(run.tree / "in/private"), ENOSPC);
       },
       {"IO_ERROR File error at {tree}/in/private/secret.txt: No space left on device (os error 28)"},
       [](SealedRun& run) { run.fs.clear(); }},
      {"a file grown after the analysis, the disk filled by another program while the undo writes it",
       [](SealedRun& run) { run.fs.fail_matching(FsOp::kWrite, in_folder(run.tree / "in/private"), ENOSPC); },
       {"IO_ERROR File error at {tree}/in/private/secret.txt: No space left on device (os error 28)"},
       [](SealedRun& run) { run.fs.clear(); },
       "",
       false,
       grown},
      {"the vault folder read-only on a nearly full disk: one file back beside its vault file, none for the other",
       [](SealedRun& run) {
         run.fs.fail_matching(FsOp::kUnlink, in_folder(run.tree / "out/Sensitive"), EROFS);
         run.fs.fail_matching(FsOp::kWrite, in_folder(run.tree / "in/notes"), ENOSPC);
       },
       {"IO_ERROR File error at {tree}/out/Sensitive/secret.txt.vault: Read-only file system (os error 30)",
        "IO_ERROR File error at {tree}/in/notes/diary.txt: No space left on device (os error 28)"},
       [](SealedRun& run) { run.fs.clear(); },
       "",
       true},
      {"the original folder replaced by a link that points nowhere while the undo runs",
       [](SealedRun& run) {
         fsys::remove(run.tree / "in/private");
         // Put there after the look ahead, just as the undo makes the folder.
         run.fs.run_before(
             FsOp::kMkdir,
             [&run](const FsCall& call) {
               if (call.path == run.tree / "in/private" && !fsys::is_symlink(call.path)) {
                 fsys::create_directory_symlink(run.tree / "gone", call.path);
               }
             },
             -1);
       },
       {"PATH_NOT_FOUND Path not found: {tree}/in/private"},
       [](SealedRun& run) {
         fsys::remove(run.tree / "in/private");
         run.fs.clear();
       }},
      {"a later run sealed over the vault file, then the user deleted the newer one",
       [](SealedRun& run) {
         run.seal_over();
         fsys::remove(run.vault);
       },
       // The place is the later run's until it is undone.
       {"INVALID_INPUT Invalid input: A later session ({later}) put a file at {vault}: undo it first"},
       [](SealedRun& run) {
         // The later run's own file is gone: its undo gives the earlier
         // vault file its place back, and stays undoable itself.
         const auto later = list_session_metas(run.sessions.path()).at(0);
         auto undone = run.undo(later.id);
         ASSERT_TRUE(undone) << format_app_error(undone.error());
         EXPECT_EQ(failure_texts(*undone),
                   std::vector<std::string>{"INVALID_INPUT Invalid input: " + std::string(kBackupReturnedPrefix) +
                                            run.vault.string()});
         EXPECT_FALSE(load_session_journal(run.sessions.path(), later.id)->meta.reverted);
       }},
      {"a later deorganize moved the vault file, the user moved it back, a later run moved it on",
       [](SealedRun& run) { run.move_on_after_moved_back(); },
       {},
       [](SealedRun& run) { run.undo_later_sessions(); },
       "Invalid input: A later session moved an encrypted file of this session; undo the later run ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SealedRun run(c.secret, c.diary);
    c.put(run);
    ASSERT_FALSE(::testing::Test::HasFailure());

    run.expect_outcome(run.undo(run.id), c.refused, c.failures);
    EXPECT_FALSE(run.reverted());

    c.remove(run);
    ASSERT_FALSE(::testing::Test::HasFailure());
    auto second = run.undo(run.id);
    ASSERT_TRUE(second) << format_app_error(second.error());
    EXPECT_EQ(failure_texts(*second), std::vector<std::string>{});
    EXPECT_EQ(second->restored, c.diary ? 3u : 2u);
    EXPECT_TRUE(run.reverted());
    EXPECT_EQ(file_contents(run.tree / "in"), std::string(c.diary ? "notes/diary.txt=dear diary," : "") +
                                                  "private/secret.txt=" + c.secret + ",song.mp3=song");
    EXPECT_FALSE(fsys::exists(run.vault));
    EXPECT_FALSE(fsys::exists(run.diary_vault));
  }
}

// An undo of `run`'s session in a process that `die` kills, then the
// next start's recovery.
void undo_killed(SealedRun& run, const std::function<void(FaultyFileSystem& fs)>& die) {
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    FaultyFileSystem fs;
    die(fs);
    RecordingEventSink events;
    (void)undo_worker(run.sessions.path(), run.id, test_password(), events, fs);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed: " << status;
  recover_interrupted_journals(run.sessions.path());
}

void die_before(FaultyFileSystem& fs, FsOp op, int skip, std::function<bool(const FsCall&)> matches) {
  fs.add_rule(FaultRule{.op = op, .skip = skip, .matches = std::move(matches), .before = [](const FsCall&) {
                          ::kill(::getpid(), SIGKILL);
                        }});
}

// An undo killed at any step leaves a record of what it brought back: the
// retry counts those files restored without doing them again, brings back
// the rest, and marks the session reverted.
TEST(UndoAgain, TheRetryOfAnUndoKilledOnTheWayCountsWhatCameBackAndBringsTheRest) {
  struct Case {
    const char* name;
    std::function<void(SealedRun& run, FaultyFileSystem& fs)> die;
  };
  const auto pending = [](const FsCall& call) { return call.path.extension() == ".pending"; };
  const std::vector<Case> cases = {
      {"between the two entries: the song back, the secret not begun",
       [=](SealedRun&, FaultyFileSystem& fs) { die_before(fs, FsOp::kWrite, 1, pending); }},
      {"inside the sealed entry: the secret opened back, its vault file not yet removed",
       [](SealedRun& run, FaultyFileSystem& fs) {
         die_before(fs, FsOp::kUnlink, 0, [v = run.vault](const FsCall& call) { return call.path == v; });
       }},
      {"after the last entry: both back, the journal not yet saved",
       [](SealedRun&, FaultyFileSystem& fs) {
         die_before(fs, FsOp::kRename, 0, [](const FsCall& call) { return call.second_path.extension() == ".json"; });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SealedRun run;
    undo_killed(run, [&](FaultyFileSystem& fs) { c.die(run, fs); });
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_FALSE(run.reverted());
    EXPECT_EQ(run.tree.read("in/song.mp3"), "song");

    auto again = run.undo(run.id);
    ASSERT_TRUE(again) << format_app_error(again.error());
    EXPECT_EQ(failure_texts(*again), std::vector<std::string>{});
    EXPECT_EQ(again->restored, 2u);
    EXPECT_TRUE(run.reverted());
    EXPECT_EQ(file_contents(run.tree.path()), "in/private/secret.txt=secret,in/song.mp3=song");
  }
}

// The Part's rule holds for plain files: an undo in which only a plain
// entry failed marks its session reverted.
TEST(UndoAgain, AnUndoInWhichOnlyAPlainEntryFailedMarksTheSessionReverted) {
  SealedRun run;
  run.tree.write("in/song.mp3", "another song");
  auto undone = run.undo(run.id);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(failure_texts(*undone),
            std::vector<std::string>{"INVALID_INPUT Invalid input: A file already exists at the original location: " +
                                     (run.tree / "in/song.mp3").string()});
  EXPECT_EQ(undone->restored, 1u);
  EXPECT_TRUE(run.reverted());
  EXPECT_EQ(file_contents(run.tree.path()),
            "in/private/secret.txt=secret,in/song.mp3=another song,out/Music/song.mp3=song");
}

// An overwrite whose own file is gone from its destination gives the file
// it set aside its place back, and the earlier session finds its file
// where it left it.
TEST(UndoAgain, AnOverwriteWhoseOwnFileIsGoneGivesTheFileItSetAsideItsPlaceBack) {
  testing::TempDir tree;
  testing::TempDir sessions;
  const auto out = tree / "OUT/Documents/Text/a.txt";
  const AppSettings overwrite = plain_settings(FileOperation::kMove, ConflictPolicy::kOverwrite);
  const auto first = run_keeping_journal(
      plan_of({plan_item(tree.write("first/a.txt", "old version"), out, 11)}, {(tree / "first").string()}), overwrite,
      sessions.path(), true);
  const auto second =
      run_keeping_journal(plan_of({plan_item(tree.write("x/a.txt", "new version"), out, 11)}, {(tree / "x").string()}),
                          overwrite, sessions.path(), true);
  ASSERT_EQ(second.report.succeeded, 1u);
  fsys::remove(out);  // the user deletes the newer file

  RecordingEventSink events;
  auto undone = undo_worker(sessions.path(), second.journal.meta.id, std::nullopt, events);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(
      failure_texts(*undone),
      std::vector<std::string>{"INVALID_INPUT Invalid input: " + std::string(kBackupReturnedPrefix) + out.string()});
  EXPECT_EQ(file_contents(tree.path()), "OUT/Documents/Text/a.txt=old version");
  EXPECT_TRUE(load_session_journal(sessions.path(), second.journal.meta.id)->meta.reverted);

  auto earlier = undo_worker(sessions.path(), first.journal.meta.id, std::nullopt, events);
  ASSERT_TRUE(earlier) << format_app_error(earlier.error());
  EXPECT_EQ(earlier->failed, 0u);
  EXPECT_EQ(file_contents(tree.path()), "first/a.txt=old version");
}

}  // namespace
}  // namespace ordanex
