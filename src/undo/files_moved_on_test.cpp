// An undo follows its session's file to where a later session moved it on
// or set it aside only along the places that file was at, leaves what
// stands at the destination alone while its own file lies elsewhere, names
// the later session while that session can bring the file back, and brings
// it home exactly once, also when it is killed on the way and started again.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/clean_up_kill.hpp"
#include "testing/time_zone.hpp"
#include "undo/tree_state_testing.hpp"
#include "undo/undo_testing.hpp"

namespace ordanex {
namespace {

using executor_testing::plain_settings;
using executor_testing::plan_item;
using executor_testing::plan_of;
using tree_testing::file_contents;
using undo_testing::failure_texts;
using undo_testing::filled_in;
using undo_testing::session_named;

namespace fsys = std::filesystem;

struct HistoryOptions {
  FileOperation operation = FileOperation::kMove;
  // out/ behaves as another file system than the in folders: a rename
  // between them fails with EXDEV, so files go by copy and delete.
  bool across = false;
  // The file system keeps no birth times, so the journals hold none.
  bool no_birth_times = false;
};

// S1 moved (or copied) in1/photo.jpg to out/Images/Photos/photo.jpg and
// in1/notes.txt to out/Documents/notes.txt. Every run, undo and look at a
// file goes through `fs`.
struct History {
  testing::TempDir tree;
  testing::TempDir sessions;
  FaultyFileSystem fs;
  fsys::path photo = tree / "out/Images/Photos/photo.jpg";
  std::string s1;
  std::string s2;

  explicit History(const HistoryOptions& options) {
    if (options.across) {
      const std::string out = (tree / "out").string() + "/";
      fs.add_rule(FaultRule{.op = FsOp::kRename, .error = EXDEV, .times = -1, .matches = [out](const FsCall& call) {
                              return call.path.string().starts_with(out) != call.second_path.string().starts_with(out);
                            }});
    }
    if (options.no_birth_times) fs.hide_birth_times();
    tree.write("in1/photo.jpg", "photo one");
    tree.write("in1/notes.txt", "notes");
    s1 = apply({{"in1/photo.jpg", photo}, {"in1/notes.txt", tree / "out/Documents/notes.txt"}}, options.operation);
  }
  std::string apply(const std::vector<std::pair<std::string, fsys::path>>& moves,
                    FileOperation operation = FileOperation::kMove, ConflictPolicy policy = ConflictPolicy::kRename) {
    std::vector<PlanItem> items;
    for (const auto& [from, to] : moves) {
      items.push_back(plan_item(tree / from, to, fsys::file_size(tree / from)));
    }
    JournalCheckpoint checkpoint(sessions.path(), fs);
    ExecutionContext context;
    context.fs = &fs;
    keep_journal_with(context, checkpoint);
    const auto outcome = execute_plan(plan_of(items, {(tree / moves.front().first).parent_path().string()}),
                                      plain_settings(operation, policy), context);
    EXPECT_EQ(outcome.report.succeeded, moves.size());
    EXPECT_TRUE(checkpoint.finish(outcome.journal));
    return outcome.journal.meta.id;
  }
  std::string deorganize(const fsys::path& root) {
    RecordingEventSink events;
    std::atomic<bool> cancel{false};
    auto run = run_deorganize({root}, sessions.path(), cancel, events, fs);
    EXPECT_TRUE(run) << format_app_error(run.error());
    return run ? run->journal.meta.id : "";
  }
  Result<UndoReport> undo(const std::string& session) {
    RecordingEventSink events;
    return undo_worker(sessions.path(), session, std::nullopt, events, fs);
  }
  // Undoes `session` in a process killed just before it removes the file
  // at `relative` (or a name that starts so), then recovers as a start-up does.
  void undo_killed_at_removal_of(const std::string& session, const std::string& relative) {
    const std::string prefix = (tree / relative).string();
    fs_testing::expect_killed_child([&] {
      fs.add_rule(FaultRule{.op = FsOp::kUnlink,
                            .matches = [prefix](const FsCall& call) { return call.path.string().starts_with(prefix); },
                            .before = [](const FsCall&) { ::kill(::getpid(), SIGKILL); }});
      (void)undo(session);
      ::_exit(0);
    });
    recover_interrupted_journals(sessions.path());
  }
  // The user takes the original place of S2's file at `relative`, and S2's
  // undo fails that file and ends reverted, without bringing it back.
  void undo_s2_failing_at(const std::string& relative) {
    tree.write(relative, "a file of the user's in the way");
    auto undone = undo(s2);
    ASSERT_TRUE(undone) << format_app_error(undone.error());
    EXPECT_EQ(failure_texts(*undone),
              std::vector<std::string>{"INVALID_INPUT Invalid input: A file already exists at the original location: " +
                                       (tree / relative).string()});
    EXPECT_TRUE(load_session_journal(sessions.path(), s2)->meta.reverted);
  }
  // The user saves the file at `relative` anew, as editors do: a new file
  // written beside it and renamed over it.
  void save_anew(const std::string& relative, const std::string& content) const {
    const fsys::path at = tree / relative;
    tree.write(fsys::relative(at.parent_path() / ("." + at.filename().string() + ".tmp"), tree.path()).string(),
               content);
    fsys::rename(at.parent_path() / ("." + at.filename().string() + ".tmp"), at);
  }
  std::uint64_t photo_inode() const {
    const auto entry = load_session_journal(sessions.path(), s1)->entries.at(0);
    EXPECT_FALSE(entry.destination_born_ns) << "a journal without birth times";
    return entry.destination_inode.value_or(0);
  }
};

TEST(UndoOfAFileLaterSessionsMovedOn, FollowsOnlyItsOwnFileAndBringsItHomeOnce) {
  // One undo of S1 or S2, in order.
  struct Step {
    int session;                        // 1 or 2
    std::vector<std::string> failures;  // "{S2}", "{tree}" filled in
    std::uint64_t restored = 0;
    bool reverted = true;
    // When set, the undo is killed just before it removes the file at this
    // path (relative to the tree, or a prefix of its name), and the next
    // start recovers; nothing else is checked of it.
    std::string killed_at = "";
  };
  struct Case {
    const char* name;
    HistoryOptions options;
    std::function<void(History&)> later;  // S2, and what the user does
    std::vector<Step> steps;
    std::string files;  // below the tree at the end
  };
  const std::string d = "{tree}/out/Images/Photos/photo.jpg";
  const std::string moved_on = "INVALID_INPUT Invalid input: A later session ({S2}) moved the file at " + d +
                               " on to {tree}/out/Images/photo.jpg: undo it first";
  const std::string d_taken = "INVALID_INPUT Invalid input: A file already exists at the original location: " + d;
  const std::string users_picture = "a picture of the user's";
  // S2 deorganizes out/Images: the photo moves on to out/Images/photo.jpg.
  const auto deorganized = [](History& h) { h.s2 = h.deorganize(h.tree / "out/Images"); };
  // ... and the user saves a picture of their own at the photo's place.
  const auto users_picture_at_d = [=](History& h) {
    deorganized(h);
    h.tree.write("out/Images/Photos/photo.jpg", users_picture);
  };
  // ... S2's undo fails the photo, and the user's picture goes again.
  const auto deorganized_and_reverted = [](History& h) {
    h.s2 = h.deorganize(h.tree / "out/Images");
    h.undo_s2_failing_at("out/Images/Photos/photo.jpg");
    fsys::remove(h.photo);
  };
  const std::string home = "in1/notes.txt=notes,in1/photo.jpg=photo one";
  const std::vector<Case> cases = {
      {"across two file systems, moved on: the undo killed as it removes the photo where it lay",
       {.across = true},
       deorganized_and_reverted,
       {{1, {}, 0, false, "out/Images/photo.jpg"}, {1, {}, 2}},
       home},
      {"across two file systems, set aside by a later overwrite: the undo killed as it removes the backup",
       {.across = true},
       [](History& h) {
         h.tree.write("in2/photo.jpg", "photo two");
         h.s2 = h.apply({{"in2/photo.jpg", h.photo}}, FileOperation::kMove, ConflictPolicy::kOverwrite);
         h.undo_s2_failing_at("in2/photo.jpg");
       },
       {{1, {}, 0, false, "out/Images/Photos/photo.jpg.replaced-"}, {1, {}, 2}},
       home + ",in2/photo.jpg=a file of the user's in the way,out/Images/Photos/photo.jpg=photo two"},
      {"no birth times: the photo deleted, its number handed to a file a later run moved in from elsewhere",
       {.no_birth_times = true},
       [](History& h) {
         const std::uint64_t inode = h.photo_inode();
         fsys::remove(h.photo);
         h.tree.write("in2/report.txt", "report");
         h.fs.reuse_inode(h.tree / "in2/report.txt", inode, std::nullopt);
         h.s2 = h.apply({{"in2/report.txt", h.tree / "out/Documents/report.txt"}});
         h.fs.reuse_inode(h.tree / "out/Documents/report.txt", inode, std::nullopt);
         h.undo_s2_failing_at("in2/report.txt");
       },
       {{1, {"PATH_NOT_FOUND Path not found: " + d}, 1}},
       "in1/notes.txt=notes,in2/report.txt=a file of the user's in the way,out/Documents/report.txt=report"},
      {"no birth times: another file, given the photo's number, moved by a later run to where the photo had lain",
       {.no_birth_times = true},
       [](History& h) {
         const std::uint64_t inode = h.photo_inode();
         h.s2 = h.deorganize(h.tree / "out/Images");
         h.undo_s2_failing_at("out/Images/Photos/photo.jpg");
         fsys::remove(h.photo);
         fsys::remove(h.tree / "out/Images/photo.jpg");
         h.tree.write("out/Images/sub/photo.jpg", "another picture");
         h.fs.reuse_inode(h.tree / "out/Images/sub/photo.jpg", inode, std::nullopt);
         h.s2 = h.deorganize(h.tree / "out/Images");
         h.fs.reuse_inode(h.tree / "out/Images/photo.jpg", inode, std::nullopt);
       },
       {{1, {"PATH_NOT_FOUND Path not found: " + d}, 1}, {2, {}, 1}},
       "in1/notes.txt=notes,out/Images/sub/photo.jpg=another picture"},
      {"a picture of the user's at the place, the photo moved on by a later session that can bring it back",
       {},
       users_picture_at_d,
       {{1, {moved_on}, 1, false}, {2, {d_taken}, 0}, {1, {}, 2}},
       home + ",out/Images/Photos/photo.jpg=" + users_picture},
      {"a picture of the user's at the place, the later session that moved the photo on undone first",
       {},
       users_picture_at_d,
       {{2, {d_taken}, 0}, {1, {}, 2}},
       home + ",out/Images/Photos/photo.jpg=" + users_picture},
      {"the photo saved anew by the user where a later session moved it on",
       {},
       [=](History& h) {
         deorganized(h);
         h.save_anew("out/Images/photo.jpg", "photo one, edited");
       },
       {{1, {moved_on}, 1, false}, {2, {}, 1}, {1, {}, 2}},
       "in1/notes.txt=notes,in1/photo.jpg=photo one, edited"},
      {"a copy moved on by a later session, the copying session undone first",
       {.operation = FileOperation::kCopy},
       deorganized,
       {{1, {moved_on}, 1, false}, {2, {}, 1}, {1, {}, 2}},
       home},
      {"a copy moved on by a later session whose undo could not bring it back",
       {.operation = FileOperation::kCopy},
       deorganized_and_reverted,
       {{1, {}, 2}},
       home},
      // As before: a file the user removed is not found.
      {"the photo moved on by a later session and deleted there by the user",
       {},
       [=](History& h) {
         deorganized(h);
         fsys::remove(h.tree / "out/Images/photo.jpg");
       },
       {{1, {"PATH_NOT_FOUND Path not found: " + d}, 1}},
       "in1/notes.txt=notes"},
  };
  const auto check = [](const Case& c) {
    History h(c.options);
    c.later(h);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("undo " + std::to_string(i + 1) + " of S" + std::to_string(step.session));
      const std::string& session = step.session == 1 ? h.s1 : h.s2;
      if (!step.killed_at.empty()) {
        h.undo_killed_at_removal_of(session, step.killed_at);
        continue;
      }
      auto undone = h.undo(session);
      ASSERT_TRUE(undone) << format_app_error(undone.error());
      std::vector<std::string> expected;
      for (const std::string& text : step.failures) {
        expected.push_back(filled_in(text, {{"{S2}", session_named(h.sessions.path(), h.s2)}, {"{tree}", h.tree.path().string()}}));
      }
      EXPECT_EQ(failure_texts(*undone), expected);
      EXPECT_EQ(undone->restored, step.restored);
      EXPECT_EQ(load_session_journal(h.sessions.path(), session)->meta.reverted, step.reverted);
    }
    EXPECT_EQ(file_contents(h.tree.path()), c.files);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

// A partial undo names the later run that holds its files as that run's
// row in History reads: its time and its own file count (not the count of
// files it holds), and, where another row reads the same (the run just
// undone, made in the same minute with as many files), what tells it apart.
TEST(UndoOfAFileLaterSessionsMovedOn, NamesTheLaterRunAsItsHistoryRowReads) {
  struct Case {
    const char* name;
    bool extra_file;  // the deorganize moves one file more than S1 did
    std::string named;
  };
  const Case cases[] = {
      {"the later run moved one file more", true, "move of 12/16/2026, 07:25 AM · 3 files"},
      {"both runs read alike but for where they put the files", false,
       "move of 12/16/2026, 07:25 AM · 2 files · {tree}/out"},
  };
  const testing::ZoneGuard zone(testing::kCentralEurope);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    History history({});
    if (c.extra_file) history.tree.write("out/Other/extra.txt", "x");
    history.s2 = history.deorganize(history.tree / "out");
    // Both runs in the same minute.
    for (const auto& [id, at] : {std::pair{history.s1, "2026-12-16T07:25:10+01:00"},
                                 std::pair{history.s2, "2026-12-16T07:25:40+01:00"}}) {
      auto journal = load_session_journal(history.sessions.path(), id);
      ASSERT_TRUE(journal);
      journal->meta.created_at = at;
      ASSERT_TRUE(save_session_journal(history.sessions.path(), *journal));
    }

    auto undone = history.undo(history.s1);
    ASSERT_TRUE(undone) << format_app_error(undone.error());
    const std::string named = filled_in(c.named, {{"{tree}", history.tree.path().string()}});
    EXPECT_EQ(failure_texts(*undone),
              (std::vector<std::string>{
                  "INVALID_INPUT Invalid input: A later session (" + named + ") moved the file at " +
                      (history.tree / "out/Documents/notes.txt").string() + " on to " +
                      (history.tree / "out/notes.txt").string() + ": undo it first",
                  "INVALID_INPUT Invalid input: A later session (" + named + ") moved the file at " +
                      history.photo.string() + " on to " + (history.tree / "out/photo.jpg").string() +
                      ": undo it first"}));
  }
}

}  // namespace
}  // namespace ordanex
