// A plan carried out and then undone leaves the tree exactly as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deorganize/run_deorganize.hpp"
#include "executor/execute_plan.hpp"
#include "executor/executor_test_support.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/clean_up_kill.hpp"
#include "testing/temp_dir.hpp"
#include "undo/undo_testing.hpp"
#include "undo/tree_state_testing.hpp"
#include "undo/undo_worker.hpp"

namespace ordanex {
namespace {

using executor_testing::plain_settings;
using executor_testing::plan_item;
using executor_testing::plan_of;
using executor_testing::test_password;
using testing::TempDir;
using tree_testing::content_of;
using tree_testing::file_contents;
using tree_testing::tree_state;
using undo_testing::in_folder;
using undo_testing::run_keeping_journal;
using undo_testing::SealedRun;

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

// The folders below `root`, relative, sorted and joined by ",".
std::string folders_below(const fsys::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : fsys::recursive_directory_iterator(root)) {
    if (entry.is_directory() && !entry.is_symlink()) found.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(found.begin(), found.end());
  std::string joined;
  for (const std::string& name : found) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

// Moves each file below in/ to its place below the tree, in this process
// over `fs` as the apply does, to its end; the rules of `fs` kill it at the
// step under test.
[[noreturn]] void apply_and_die(TempDir& tree, const fsys::path& sessions, FaultyFileSystem& fs,
                                std::initializer_list<std::pair<const char*, const char*>> moves, bool verify = false) {
  std::vector<PlanItem> items;
  for (const auto& [source, destination] : moves) items.push_back(plan_item(tree / "in" / source, tree / destination, 1));
  AppSettings settings = plain_settings(FileOperation::kMove);
  settings.verify_after_execute = verify;
  JournalCheckpoint checkpoint(sessions, fs);
  ExecutionContext context;
  context.fs = &fs;
  keep_journal_with(context, checkpoint);
  auto outcome = execute_plan(plan_of(items, {(tree / "in").string()}), settings, context);
  (void)checkpoint.finish(outcome.journal);
  ::_exit(0);
}

void die_before(FaultyFileSystem& fs, FsOp op, std::function<bool(const FsCall&)> matches) {
  fs.add_rule(FaultRule{.op = op, .times = -1, .matches = std::move(matches), .before = [](const FsCall&) {
                          ::kill(::getpid(), SIGKILL);
                        }});
}

// Kills the process at its first look at `path` (verification looks before it reads).
void die_at_first_look(FaultyFileSystem& fs, const fsys::path& path) {
  for (FsOp op : {FsOp::kLstat, FsOp::kStat, FsOp::kOpen}) {
    die_before(fs, op, [path](const FsCall& call) { return call.path == path; });
  }
}

// A step in which a run or an undo is killed, and what the next start's
// recovery and an undo of every session left to undo must give back.
struct CutShortCase {
  const char* name;
  std::function<void(TempDir& tree, const fsys::path& sessions)> before;  // unkilled runs first
  std::function<void(TempDir& tree, const fsys::path& sessions)> die;     // the killed run (never returns)
  const char* files;    // file_contents of the tree at the end, vault files shown sealed
  const char* folders;  // folders_below of the tree at the end
  std::function<void(TempDir& tree)> meanwhile = nullptr;  // what the user does before the next start
  const char* refused = nullptr;  // the start of the next undo's refusal, when it is refused
};

const AppSettings kOverwrite = plain_settings(FileOperation::kMove, ConflictPolicy::kOverwrite);

// Run 1 moves first/a.txt ("old version") to OUT/Documents/Text/a.txt; run
// 2 puts x/a.txt there (moved, or copied with `copy`) with overwrite, which
// sets run 1's file aside under a backup name. Gives run 2's session.
std::string two_runs_onto_one_name(TempDir& tree, const fsys::path& sessions, bool copy) {
  const auto out = tree / "OUT/Documents/Text/a.txt";
  const auto first = tree.write("first/a.txt", "old version");
  run_keeping_journal(plan_of({plan_item(first, out, 11)}, {(tree / "first").string()}), kOverwrite, sessions, true);
  const auto second = tree.write("x/a.txt", "new version");
  AppSettings settings = plain_settings(copy ? FileOperation::kCopy : FileOperation::kMove, ConflictPolicy::kOverwrite);
  return run_keeping_journal(plan_of({plan_item(second, out, 11)}, {(tree / "x").string()}), settings, sessions, true)
      .journal.meta.id;
}

// Undoes the only session, killed once its file is back at the source by a
// copy (across file systems, or opened from its vault file) and before the
// file at the destination is removed.
[[noreturn]] void undo_and_die_after_the_copy_back(const fsys::path& sessions, const fsys::path& destination,
                                                   FaultyFileSystem& fs) {
  fs.add_rule(FaultRule{.op = FsOp::kRename, .error = EXDEV, .times = -1, .matches = [=](const FsCall& call) {
                          return call.path == destination;
                        }});
  die_before(fs, FsOp::kUnlink, [=](const FsCall& call) { return call.path == destination; });
  RecordingEventSink events;
  (void)undo_worker(sessions, list_session_metas(sessions).at(0).id, test_password(), events, fs);
  ::_exit(0);
}

// The user opens the file an undo put back and saves it in place.
void save_in_place(const fsys::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << ", edited";
}

// Undoes session `id`, killed just before the backup it set aside gets the
// destination's name back (the file itself is back by then).
[[noreturn]] void undo_and_die_before_the_backup_returns(const fsys::path& sessions, const std::string& id,
                                                         FaultyFileSystem& fs) {
  die_before(fs, FsOp::kRename,
             [](const FsCall& call) { return call.path.filename().string().find(".replaced-") != std::string::npos; });
  RecordingEventSink events;
  (void)undo_worker(sessions, id, std::nullopt, events, fs);
  ::_exit(0);
}

std::vector<CutShortCase> cut_short_cases() {
  auto second_run = std::make_shared<std::string>();
  auto undo_cut_short = [second_run](bool copy, bool copy_back) {
    return CutShortCase{
        copy ? "the undo of an overwriting copy, killed after removing the copy and before the backup returns"
        : copy_back
            ? "the undo of an overwrite, killed after the copy back and before the backup returns"
            : "the undo of an overwrite, killed after the move back and before the backup returns",
        [=](TempDir& tree, const fsys::path& sessions) { *second_run = two_runs_onto_one_name(tree, sessions, copy); },
        [=](TempDir& tree, const fsys::path& sessions) {
          FaultyFileSystem fs;
          if (copy_back) {
            const auto out = tree / "OUT/Documents/Text/a.txt";
            fs.add_rule(FaultRule{.op = FsOp::kRename, .error = EXDEV, .times = -1, .matches = [out](const FsCall& call) {
                                    return call.path == out;
                                  }});
          }
          undo_and_die_before_the_backup_returns(sessions, *second_run, fs);
        },
        "first/a.txt=old version,x/a.txt=new version", "first,x"};
  };
  // A transfer whose file is moved to its planned place by hand between
  // the run's intent and its rename, which then finds no source.
  auto moved_by_hand = [](FaultyFileSystem& fs, const fsys::path& source, const fsys::path& destination) {
    fs.add_rule(FaultRule{.op = FsOp::kRename,
                          .matches = [=](const FsCall& call) { return call.path == source; },
                          .before = [=](const FsCall&) { fsys::rename(source, destination); }});
  };
  // The copy back holds the user's work once they saved it: the next start
  // keeps it, and so the file it came from; the next undo finds the source
  // taken and leaves both (a vault file's undo is refused whole).
  auto copy_back_saved = [](bool sealed) {
    return CutShortCase{
        sealed ? "the undo of a vault file, killed before it went, the file saved in place before the next start"
               : "the undo of a move across file systems, killed after the copy back, the copy saved in place "
                 "before the next start",
        [=](TempDir& tree, const fsys::path& sessions) {
          const auto source = tree.write("in/a.txt", "a");
          run_keeping_journal(plan_of({plan_item(source, tree / (sealed ? "out/S/a.txt.vault" : "out/A/a.txt"), 1,
                                                 sealed)},
                                      {(tree / "in").string()}),
                              plain_settings(FileOperation::kMove), sessions, true, test_password());
        },
        [=](TempDir& tree, const fsys::path& sessions) {
          FaultyFileSystem fs;
          undo_and_die_after_the_copy_back(sessions, tree / (sealed ? "out/S/a.txt.vault" : "out/A/a.txt"), fs);
        },
        sealed ? "in/a.txt=a, edited,out/S/a.txt.vault=(sealed)" : "in/a.txt=a, edited,out/A/a.txt=a",
        sealed ? "in,out,out/S" : "in,out,out/A",
        [](TempDir& tree) { save_in_place(tree / "in/a.txt"); },
        // A vault file is opened only by its undo: that waits until the
        // user moves the saved file away.
        sealed ? "Invalid input: A file already exists at the original location: " : nullptr};
  };
  return {
      copy_back_saved(false),
      copy_back_saved(true),
      undo_cut_short(false, false),
      undo_cut_short(false, true),
      undo_cut_short(true, false),
      {"a file moved to its place by hand while the run moved it, the run killed as it ends",
       [](TempDir& tree, const fsys::path&) { tree.write("in/a.txt", "a"); },
       [=](TempDir& tree, const fsys::path& sessions) {
         FaultyFileSystem fs;
         moved_by_hand(fs, tree / "in/a.txt", tree / "out/Documents/a.txt");
         die_before(fs, FsOp::kUnlink, [](const FsCall& call) { return call.path.extension() == ".pending"; });
         apply_and_die(tree, sessions, fs, {{"a.txt", "out/Documents/a.txt"}});
       },
       "out/Documents/a.txt=a", "in,out,out/Documents"},
      {"a second file moved to its place by hand while the run moved it, the run killed in the verification",
       [](TempDir& tree, const fsys::path&) {
         tree.write("in/a.txt", "a");
         tree.write("in/b.txt", "b");
       },
       [=](TempDir& tree, const fsys::path& sessions) {
         FaultyFileSystem fs;
         moved_by_hand(fs, tree / "in/b.txt", tree / "out/B/b.txt");
         die_at_first_look(fs, tree / "out/A/a.txt");
         apply_and_die(tree, sessions, fs, {{"a.txt", "out/A/a.txt"}, {"b.txt", "out/B/b.txt"}}, true);
       },
       "in/a.txt=a,out/B/b.txt=b", "in,out,out/B"},
      {"folders made for a file, the run killed before it looked at the file",
       [](TempDir& tree, const fsys::path&) { tree.write("in/a.txt", "a"); },
       [](TempDir& tree, const fsys::path& sessions) {
         FaultyFileSystem fs;
         die_before(fs, FsOp::kLstat, [source = tree / "in/a.txt"](const FsCall& call) { return call.path == source; });
         apply_and_die(tree, sessions, fs, {{"a.txt", "out/New/Deep/a.txt"}});
       },
       "in/a.txt=a", "in"},
      {"folders made for a file whose source went after the analysis, the run killed in the verification",
       [](TempDir& tree, const fsys::path&) { tree.write("in/a.txt", "a"); },
       [](TempDir& tree, const fsys::path& sessions) {
         FaultyFileSystem fs;
         die_at_first_look(fs, tree / "out/B/C/gone.txt");
         apply_and_die(tree, sessions, fs, {{"a.txt", "out/A/a.txt"}, {"gone.txt", "out/B/C/gone.txt"}}, true);
       },
       "in/a.txt=a", "in"},
  };
}

// A run or an undo killed at a step that leaves a file, a backup or a
// folder where only its record could bring it back: after the recovery of
// the next start and an undo of every session left, every file is where it
// was (a file moved by hand stays where it was put), no backup is left under
// its backup name, and no folder of a run stays behind.
TEST(ApplyThenUndo, ARunOrUndoKilledAtOneStepLeavesNothingThatItsRecordCannotBringBack) {
  for (const CutShortCase& c : cut_short_cases()) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    TempDir sessions;
    c.before(tree, sessions.path());
    fs_testing::expect_killed_child([&] { c.die(tree, sessions.path()); });
    if (::testing::Test::HasFatalFailure()) return;
    if (c.meanwhile) c.meanwhile(tree);

    recover_interrupted_journals(sessions.path());  // the next start
    for (const SessionMeta& meta : list_session_metas(sessions.path())) {
      if (meta.reverted) continue;
      RecordingEventSink events;
      auto undone = undo_worker(sessions.path(), meta.id, test_password(), events);
      if (c.refused) {
        ASSERT_FALSE(undone);
        EXPECT_TRUE(format_app_error(undone.error()).starts_with(c.refused)) << format_app_error(undone.error());
      } else {
        EXPECT_TRUE(undone) << format_app_error(undone.error());
      }
    }
    EXPECT_EQ(file_contents(tree.path(), /*sealed_shown=*/true), c.files);
    EXPECT_EQ(folders_below(tree.path()), c.folders);
  }
}

// What stands at a session's destinations need not be what it sealed: a
// vault file moved away, another run's file sealed with another password in
// its place, or a file damaged on the disk. The undo asks the verifier the
// session keeps of the password it sealed with: under any other password it
// is refused before anything changes; under its own it runs, and each vault
// file that does not open fails alone, left byte for byte, nothing written
// where its file came from.
TEST(ApplyThenUndo, SealedFilesGoBackUnderTheirOwnPasswordAloneAndAVaultFileThatDoesNotOpenFailsAlone) {
  const SecretText& own = test_password();
  const SecretText other("battery staple");
  const std::string wrong = "INVALID_INPUT Invalid input: Wrong password or corrupted vault file";
  struct Case {
    const char* name;
    // Makes the session (and what happens after it); gives its id.
    std::function<std::string(TempDir& tree, const fsys::path& sessions)> make;
    std::vector<std::string> failures;  // of the undo under its own password, newest entry first
    const char* files;                  // file_contents afterwards, vault files shown sealed
  };
  const std::vector<Case> cases = {
      {"another run's vault file, sealed with another password, stands where one of the session's stood",
       [&](TempDir& tree, const fsys::path& sessions) {
         const auto a = tree.write("in/a.txt", "secret a");
         const auto b = tree.write("in/b.txt", "secret b");
         const std::string id =
             run_keeping_journal(plan_of({plan_item(a, tree / "out/S/a.txt.vault", 8, true),
                                          plan_item(b, tree / "out/S/b.txt.vault", 8, true)},
                                         {(tree / "in").string()}),
                                 plain_settings(FileOperation::kMove), sessions, true, own)
                 .journal.meta.id;
         fsys::create_directories(tree / "archive");
         fsys::rename(tree / "out/S/b.txt.vault", tree / "archive/b.txt.vault");
         const auto later = tree.write("later/b.txt", "a later secret b");
         run_keeping_journal(plan_of({plan_item(later, tree / "out/S/b.txt.vault", 16, true)},
                                     {(tree / "later").string()}),
                             plain_settings(FileOperation::kMove), sessions, true, other);
         return id;
       },
       // The later run's vault file is its own: never opened by this undo.
       {"INVALID_INPUT Invalid input: A later session ({later}) put a file at {tree}/out/S/b.txt.vault: undo it first"},
       "archive/b.txt.vault=(sealed),in/a.txt=secret a,out/S/b.txt.vault=(sealed)"},
      {"its only vault file damaged, two plain files",
       [&](TempDir& tree, const fsys::path& sessions) {
         const auto p = tree.write("in/p.txt", "plain p");
         const auto q = tree.write("in/q.txt", "plain q");
         const auto s = tree.write("in/s.txt", "secret s");
         const std::string id =
             run_keeping_journal(plan_of({plan_item(p, tree / "out/P/p.txt", 7), plan_item(s, tree / "out/S/s.txt.vault", 8, true),
                                          plan_item(q, tree / "out/P/q.txt", 7)},
                                         {(tree / "in").string()}),
                                 plain_settings(FileOperation::kMove), sessions, true, own)
                 .journal.meta.id;
         std::string bytes = content_of(tree / "out/S/s.txt.vault");
         bytes[bytes.size() / 2] ^= 0x10;
         tree.write("out/S/s.txt.vault", bytes);
         return id;
       },
       {wrong},
       "in/p.txt=plain p,in/q.txt=plain q,out/S/s.txt.vault=(sealed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    TempDir sessions;
    const std::string id = c.make(tree, sessions.path());
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::string before = tree_state(tree.path());
    std::map<std::string, std::string> vaults_before;
    for (const auto& entry : fsys::recursive_directory_iterator(tree.path())) {
      if (entry.path().extension() == ".vault") vaults_before[entry.path().string()] = content_of(entry.path());
    }

    RecordingEventSink events;
    auto refused = undo_worker(sessions.path(), id, other, events);
    ASSERT_FALSE(refused);
    EXPECT_EQ(format_app_error(refused.error()),
              "Invalid input: Encrypted files of this session were sealed with another vault password; set that "
              "password to restore them");
    EXPECT_EQ(tree_state(tree.path()), before);
    EXPECT_FALSE(load_session_journal(sessions.path(), id)->meta.reverted);
    EXPECT_TRUE(events.payloads().empty());

    auto undone = undo_worker(sessions.path(), id, own, events);
    ASSERT_TRUE(undone) << format_app_error(undone.error());
    std::string later;
    const std::vector<SessionMeta> history = list_session_metas(sessions.path());
    for (const SessionMeta& meta : history) {
      if (meta.id != id) later = session_label(meta, history);
    }
    std::vector<std::string> failures;
    for (const std::string& failure : c.failures) {
      failures.push_back(undo_testing::filled_in(failure, {{"{later}", later}, {"{tree}", tree.path().string()}}));
    }
    EXPECT_EQ(undo_testing::failure_texts(*undone), failures);
    EXPECT_EQ(file_contents(tree.path(), /*sealed_shown=*/true), c.files);
    for (const auto& [vault, bytes] : vaults_before) {
      if (fsys::exists(vault)) {
        EXPECT_EQ(content_of(vault), bytes) << vault;
      }
    }
    // The vault file that failed stays where the session's next undo opens it.
    EXPECT_FALSE(load_session_journal(sessions.path(), id)->meta.reverted);
  }
}

// What the user can remove (a file at the original place, a full disk, a
// vault file that cannot be read, one that later sessions moved on, a
// folder that cannot be written into) refuses the undo before anything
// changes, every file byte for byte and no folder made; once it is gone,
// the whole session comes back.
TEST(ApplyThenUndo, WhatStandsInTheWayOfASealedFileRefusesTheUndoUntilTheUserRemovesIt) {
  struct Case {
    const char* name;
    std::function<std::string(SealedRun& run)> put;  // gives the refusal
    std::function<void(SealedRun& run)> remove;
    std::string files = "in/private/secret.txt=secret,in/song.mp3=song";  // once undone
    std::string secret = "secret";                                        // what the run sealed
  };
  const auto in = [](SealedRun& run, const char* below) { return (run.tree / "in" / below).string(); };
  // Grew from the 6 bytes the analysis saw to more than the free room below.
  const std::string grown(64 * 1024, 'g');
  const std::vector<Case> cases = {
      {"a new file downloaded where the sealed one was",
       [&](SealedRun& run) {
         run.tree.write("in/private/secret.txt", "a new download");
         return "Invalid input: A file already exists at the original location: " + in(run, "private/secret.txt");
       },
       [](SealedRun& run) {
         fsys::create_directories(run.tree / "Downloads");
         fsys::rename(run.tree / "in/private/secret.txt", run.tree / "Downloads/secret.txt");
       },
       "Downloads/secret.txt=a new download,in/private/secret.txt=secret,in/song.mp3=song"},
      {"the disk of the original folder full",
       [&](SealedRun& run) {
         run.fs.limit_free_space(0);
         run.fs.fail_matching(FsOp::kWrite, in_folder(run.tree / "in/private"), ENOSPC);
         return "File error at " + in(run, "private") + ": No space left on device (os error 28)";
       },
       [](SealedRun& run) { run.fs.clear(); }},
      {"the vault file unreadable",
       [](SealedRun& run) {
         run.fs.fail_matching(
             FsOp::kOpen, [v = run.vault](const fsys::path& p) { return p == v; }, EACCES);
         return "Permission denied: " + run.vault.string();
       },
       [](SealedRun& run) { run.fs.clear(); }},
      {"the vault file's folder not searchable",
       [](SealedRun& run) {
         for (FsOp op : {FsOp::kStat, FsOp::kLstat, FsOp::kOpen}) {
           run.fs.fail_matching(
               op, [v = run.vault](const fsys::path& p) { return p == v; }, EACCES);
         }
         return "Permission denied: " + run.vault.string();
       },
       [](SealedRun& run) { run.fs.clear(); }},
      {"the original folder on a file system mounted read-only",
       [&](SealedRun& run) {
         const auto folder = run.tree / "in/private";
         run.fs.fail_matching(
             FsOp::kAccess, [folder](const fsys::path& p) { return p == folder; }, EROFS);
         for (FsOp op : {FsOp::kOpen, FsOp::kMkdir, FsOp::kRename}) run.fs.fail_matching(op, in_folder(folder), EROFS);
         return "File error at " + in(run, "private") + ": Read-only file system (os error 30)";
       },
       [](SealedRun& run) { run.fs.clear(); }},
      {"a file where the original folder was",
       [&](SealedRun& run) {
         fsys::remove(run.tree / "in/private");
         run.tree.write("in/private", "a file");
         return "File error at " + in(run, "private") + ": Not a directory (os error 20)";
       },
       [](SealedRun& run) {
         fsys::remove(run.tree / "in/private");
         fsys::create_directory(run.tree / "in/private");
       }},
      {"a link that points nowhere where the original folder was",
       [&](SealedRun& run) {
         fsys::remove(run.tree / "in/private");
         fsys::create_directory_symlink(run.tree / "gone", run.tree / "in/private");
         return "File error at " + in(run, "private") + ": Not a directory (os error 20)";
       },
       [](SealedRun& run) { fsys::remove(run.tree / "in/private"); }},
      {"a file two levels above the sealed one, where its folder's folder was",
       [](SealedRun& run) {
         fsys::remove_all(run.tree / "in");
         run.tree.write("in", "a file");
         return "File error at " + (run.tree / "in").string() + ": Not a directory (os error 20)";
       },
       [](SealedRun& run) { fsys::remove(run.tree / "in"); }},
      {"no inode free on the file system of the original folder",
       [&](SealedRun& run) {
         run.fs.limit_free_inodes(0);
         run.fs.fail_matching(FsOp::kOpen, in_folder(run.tree / "in/private"), ENOSPC);
         return "File error at " + in(run, "private") + ": No space left on device (os error 28)";
       },
       [](SealedRun& run) { run.fs.clear(); }},
      {"a file grown after the analysis, on a disk with room for what the analysis saw only",
       [&](SealedRun& run) {
         run.fs.limit_free_space(16 * 1024);
         run.fs.fail_matching(FsOp::kWrite, in_folder(run.tree / "in/private"), ENOSPC);
         return "File error at " + in(run, "private") + ": No space left on device (os error 28)";
       },
       [](SealedRun& run) { run.fs.clear(); }, "in/private/secret.txt=" + grown + ",in/song.mp3=song", grown},
      {"a later deorganize moved the vault file",
       [](SealedRun& run) { return run.later_session_refusal(run.deorganize_out()); },
       [](SealedRun& run) {
         const auto later = list_session_metas(run.sessions.path()).at(0);
         EXPECT_TRUE(run.undo(later.id, std::nullopt));
       }},
      {"a later deorganize and then a run moved the vault file on",
       [](SealedRun& run) {
         run.deorganize_out();
         return run.later_session_refusal(run.move_on(run.tree / "out/secret.txt.vault"));
       },
       [](SealedRun& run) {
         // Newest first: the run, then the deorganize it names next.
         const auto later = list_session_metas(run.sessions.path());
         ASSERT_EQ(later.size(), 3u);
         EXPECT_TRUE(run.undo(later[0].id, std::nullopt));
         auto refused = run.undo(run.id);
         ASSERT_FALSE(refused);
         EXPECT_EQ(format_app_error(refused.error()), run.later_session_refusal(later[1]));
         EXPECT_TRUE(run.undo(later[1].id, std::nullopt));
       }},
      {"a later run sealed another file over it, keeping it under a backup name",
       [](SealedRun& run) { return run.later_session_refusal(run.seal_over()); },
       [](SealedRun& run) {
         const auto later = list_session_metas(run.sessions.path()).at(0);
         EXPECT_TRUE(run.undo(later.id));
       },
       "in/private/secret.txt=secret,in/song.mp3=song,later/secret.txt=a later secret"},
      {"a later deorganize moved the vault file, the user moved it back, a later run moved it on",
       [](SealedRun& run) { return run.later_session_refusal(run.move_on_after_moved_back()); },
       // The run brings the vault file back; the deorganize, its other files.
       [](SealedRun& run) { run.undo_later_sessions(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SealedRun run(c.secret);
    const std::string refusal = c.put(run);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::string before = tree_state(run.tree.path());

    RecordingEventSink events;
    auto refused = undo_worker(run.sessions.path(), run.id, test_password(), events, run.fs);
    ASSERT_FALSE(refused);
    EXPECT_EQ(format_app_error(refused.error()), refusal);
    EXPECT_EQ(tree_state(run.tree.path()), before);
    EXPECT_FALSE(load_session_journal(run.sessions.path(), run.id)->meta.reverted);
    EXPECT_TRUE(events.payloads().empty());

    c.remove(run);
    auto undone = run.undo(run.id);
    ASSERT_TRUE(undone) << format_app_error(undone.error());
    EXPECT_EQ(undone->restored, 2u) << undo_report_json(*undone);
    EXPECT_EQ(file_contents(run.tree.path(), /*sealed_shown=*/true), c.files);
  }
}

// What tells nothing of a cause is no reason to refuse: a file system that
// counts no inodes reports none free, and a later move an earlier undo
// already put back holds no file of the session.
TEST(ApplyThenUndo, WhatTellsNothingOfASealedFileLetsTheUndoRun) {
  struct Case {
    const char* name;
    std::function<void(SealedRun& run)> after;
    std::size_t restored;
    const char* files;
  };
  const Case cases[] = {
      {"a file system that counts no inodes", [](SealedRun& run) { run.fs.hide_inode_counts(); }, 2,
       "in/private/secret.txt=secret,in/song.mp3=song"},
      {"a later run's move of the vault file put back by an undo cut short, the vault file deleted since, another "
       "file saved where that run had put it",
       [](SealedRun& run) {
         const auto archive = run.tree / "archive/secret.txt.vault";
         auto later = run_keeping_journal(plan_of({plan_item(run.vault, archive, 50)}, {(run.tree / "out").string()}),
                                          plain_settings(FileOperation::kMove), run.sessions.path(), true)
                          .journal;
         ASSERT_EQ(later.entries.size(), 1u);
         fsys::rename(archive, run.vault);
         later.entries[0].undone = UndoneState::kRestored;
         ASSERT_TRUE(save_session_journal(run.sessions.path(), later));
         fsys::remove(run.vault);
         run.tree.write("archive/secret.txt.vault", "another file");
       },
       1, "archive/secret.txt.vault=(sealed),in/song.mp3=song"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SealedRun run;
    c.after(run);
    ASSERT_FALSE(::testing::Test::HasFailure());
    auto undone = run.undo(run.id);
    ASSERT_TRUE(undone) << format_app_error(undone.error());
    EXPECT_EQ(undone->restored, c.restored) << undo_report_json(*undone);
    EXPECT_EQ(file_contents(run.tree.path(), /*sealed_shown=*/true), c.files);
  }
}

// No password changes what an undo can do for a session whose vault files
// are all gone (deleted, or moved away by hand): it is asked for none, and
// the plain files come back while the sealed entries fail alone.
TEST(ApplyThenUndo, ASessionWithNoVaultFileLeftComesBackUnderAnyPassword) {
  struct Case {
    const char* name;
    std::function<void(SealedRun& run)> after;
    const char* files;
  };
  const Case cases[] = {
      {"its vault file deleted", [](SealedRun& run) { fsys::remove(run.vault); }, "in/song.mp3=song"},
      {"its vault file moved to an archive folder",
       [](SealedRun& run) {
         fsys::create_directories(run.tree / "archive");
         fsys::rename(run.vault, run.tree / "archive/secret.txt.vault");
       },
       "archive/secret.txt.vault=(sealed),in/song.mp3=song"},
  };
  for (const Case& c : cases) {
    for (const std::optional<SecretText>& password :
         {std::optional<SecretText>(SecretText("battery staple")), std::optional<SecretText>()}) {
      SCOPED_TRACE(std::string(c.name) + (password ? ", another password set" : ", no password set"));
      SealedRun run;
      c.after(run);
      auto undone = run.undo(run.id, password);
      ASSERT_TRUE(undone) << format_app_error(undone.error());
      EXPECT_EQ(undone->restored, 1u);
      EXPECT_EQ(undone->failed, 1u);
      EXPECT_EQ(file_contents(run.tree.path(), /*sealed_shown=*/true), c.files);
    }
  }
}

}  // namespace
}  // namespace ordanex
