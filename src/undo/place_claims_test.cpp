// An undo tells its session's files by what they are, not by how their
// place is spelled: a later session's file stays that session's whatever
// spelling either used, also once that session was undone with its file
// left in place; and what the user did to the session's own file keeps it
// the session's.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
using undo_testing::run_keeping_journal;

namespace fsys = std::filesystem;

// The first run moved in1/photo.jpg to out/Images/Photos/photo.jpg and
// in1/notes.txt to out/Documents/notes.txt; later runs and the user act
// through the helpers.
struct FirstRun {
  testing::TempDir tree;
  testing::TempDir sessions;
  fsys::path photo = tree / "out/Images/Photos/photo.jpg";
  std::string id;

  FirstRun() {
    id = run_keeping_journal(
             plan_of({plan_item(tree.write("in1/photo.jpg", "photo one"), photo, 9),
                      plan_item(tree.write("in1/notes.txt", "notes"), tree / "out/Documents/notes.txt", 5)},
                     {(tree / "in1").string()}),
             plain_settings(FileOperation::kMove), sessions.path(), true)
             .journal.meta.id;
  }
  // A later run moves a new file holding `content` from `from` to `to`, as spelled.
  std::string file_later(const std::string& from, const std::string& content, const std::string& to,
                         ConflictPolicy policy = ConflictPolicy::kRename) {
    const auto source = tree.write(from, content);
    const auto later =
        run_keeping_journal(plan_of({plan_item(source, fsys::path(to), content.size())}, {source.parent_path()}),
                            plain_settings(FileOperation::kMove, policy), sessions.path(), true);
    EXPECT_EQ(later.report.succeeded, 1u);
    return later.journal.meta.id;
  }
  std::string deorganize(const fsys::path& root) {
    RecordingEventSink events;
    std::atomic<bool> cancel{false};
    auto run = run_deorganize({root}, sessions.path(), cancel, events);
    EXPECT_TRUE(run) << format_app_error(run.error());
    return run ? run->journal.meta.id : "";
  }
  Result<UndoReport> undo(const std::string& session) {
    RecordingEventSink events;
    return undo_worker(sessions.path(), session, std::nullopt, events);
  }
  void move(const std::string& from, const std::string& to) const {
    std::error_code failed;
    fsys::create_directories((tree / to).parent_path(), failed);
    fsys::rename(tree / from, tree / to, failed);
    EXPECT_FALSE(failed) << "moving " << from << " to " << to << ": " << failed.message();
  }
  bool reverted(const std::string& session) const {
    return load_session_journal(sessions.path(), session)->meta.reverted;
  }
  std::string newest_other() const {
    for (const SessionMeta& meta : list_session_metas(sessions.path())) {
      if (meta.id != id) return meta.id;
    }
    return "";
  }
};

// The list `files` (as file_contents gives it) without `item`.
std::string without(std::string files, const std::string& item) {
  const auto at = files.find(item);
  EXPECT_NE(at, std::string::npos) << item << " in " << files;
  if (at == std::string::npos) return files;
  const bool last = at + item.size() == files.size();
  files.erase(last && at > 0 ? at - 1 : at, item.size() + 1);
  return files;
}

// Each row: the user and a later session S2 change what the first run left;
// the first run's undo fails the photo alone, touching none of S2's files,
// and stays undoable; then the user does what its text says, and undoing
// again brings the first run back whole.
TEST(UndoOfEarlierSessions, KnowsALaterSessionsFileHoweverItsPlaceIsSpelled) {
  struct Case {
    const char* name;
    std::function<void(FirstRun&)> later;  // S2, and what the user does before the first undo
    std::string failure;                   // the first undo's one failure; "{later}" is S2
    std::function<void(FirstRun&)> then;   // what the text tells the user to do
    std::string files;                     // at the end
  };
  const std::string claim =
      "INVALID_INPUT Invalid input: A later session ({later}) put a file at {tree}/out/Images/Photos/photo.jpg";
  const std::string undo_it_first = claim + ": undo it first";
  // The user moved the first run's photo away, so that S2 could file its own there.
  const auto moved_away = [](FirstRun& run) { run.move("out/Images/Photos/photo.jpg", "kept/photo.jpg"); };
  // Undoes S2, and the user puts the first run's photo back where it left it.
  const auto undo_later_and_move_back = [](FirstRun& run) {
    auto undone = run.undo(run.newest_other());
    ASSERT_TRUE(undone) << format_app_error(undone.error());
    EXPECT_EQ(failure_texts(*undone), std::vector<std::string>{});
    run.move("kept/photo.jpg", "out/Images/Photos/photo.jpg");
  };
  const std::vector<Case> cases = {
      {"S2's output folder is the same folder through a link",
       [&](FirstRun& run) {
         moved_away(run);
         fsys::create_directory_symlink(run.tree / "out", run.tree / "out-link");
         run.file_later("in2/photo.jpg", "photo two", (run.tree / "out-link/Images/Photos/photo.jpg").string());
       },
       undo_it_first, undo_later_and_move_back, "in1/notes.txt=notes,in1/photo.jpg=photo one,in2/photo.jpg=photo two"},
      {"S2's output folder typed with a doubled slash",
       [&](FirstRun& run) {
         moved_away(run);
         run.file_later("in2/photo.jpg", "photo two", run.tree.path().string() + "//out/Images/Photos/photo.jpg");
       },
       undo_it_first, undo_later_and_move_back, "in1/notes.txt=notes,in1/photo.jpg=photo one,in2/photo.jpg=photo two"},
      {"S2 deorganized the photo's folder given through a linked parent",
       [&](FirstRun& run) {
         moved_away(run);
         run.tree.write("out/Images/Photos/sub/photo.jpg", "photo two");
         fsys::create_directory_symlink(run.tree / "out/Images", run.tree / "images-link");
         run.deorganize(run.tree / "images-link/Photos");
       },
       undo_it_first, undo_later_and_move_back,
       "in1/notes.txt=notes,in1/photo.jpg=photo one,out/Images/Photos/sub/photo.jpg=photo two"},
      {"S2 was undone, but its undo failed the photo, which stays in place",
       [&](FirstRun& run) {
         moved_away(run);
         const std::string later = run.file_later("in2/photo.jpg", "photo two", run.photo.string());
         run.tree.write("in2/photo.jpg", "a new photo in in2");
         auto undone = run.undo(later);
         ASSERT_TRUE(undone) << format_app_error(undone.error());
         EXPECT_EQ(undone->failed, 1u);
         EXPECT_TRUE(run.reverted(later));
       },
       claim + " that its undo could not move back: move that file away first",
       [](FirstRun& run) {
         run.move("out/Images/Photos/photo.jpg", "kept2/photo.jpg");
         run.move("kept/photo.jpg", "out/Images/Photos/photo.jpg");
       },
       "in1/notes.txt=notes,in1/photo.jpg=photo one,in2/photo.jpg=a new photo in in2,kept2/photo.jpg=photo two"},
      {"S2 overwrote the photo, keeping it under a backup name",
       [](FirstRun& run) {
         run.file_later("in2/photo.jpg", "photo two", run.photo.string(), ConflictPolicy::kOverwrite);
       },
       undo_it_first,
       [](FirstRun& run) {
         auto undone = run.undo(run.newest_other());
         ASSERT_TRUE(undone) << format_app_error(undone.error());
         EXPECT_EQ(failure_texts(*undone), std::vector<std::string>{});
       },
       "in1/notes.txt=notes,in1/photo.jpg=photo one,in2/photo.jpg=photo two"},
  };
  // One row; a row that fails leaves the others to run.
  const auto check = [](const Case& c) {
    FirstRun run;
    c.later(run);
    const std::string later = run.newest_other();
    const std::string before = file_contents(run.tree.path());

    auto first = run.undo(run.id);
    ASSERT_TRUE(first) << format_app_error(first.error());
    const std::vector<std::string> expected = {
        filled_in(c.failure, {{"{later}", later}, {"{tree}", run.tree.path().string()}})};
    EXPECT_EQ(failure_texts(*first), expected);
    EXPECT_EQ(first->restored, 1u);
    // Only the notes came back: nothing else moved, S2's photo least of all.
    EXPECT_EQ(without(file_contents(run.tree.path()), "in1/notes.txt=notes"),
              without(before, "out/Documents/notes.txt=notes"));
    EXPECT_FALSE(run.reverted(run.id)) << "a file a later session holds keeps the session undoable";

    c.then(run);
    auto again = run.undo(run.id);
    ASSERT_TRUE(again) << format_app_error(again.error());
    EXPECT_EQ(failure_texts(*again), std::vector<std::string>{});
    EXPECT_EQ(again->restored, 2u) << "the notes count as restored, the photo came back";
    EXPECT_TRUE(run.reverted(run.id));
    EXPECT_EQ(file_contents(run.tree.path()), c.files);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

// What the user did to the first run's photo keeps it the first run's: its
// undo brings the photo back as the user left it, while a later run filed
// another photo beside it.
TEST(UndoOfEarlierSessions, WhatTheUserDidToItsOwnFileKeepsItItsOwn) {
  struct Case {
    const char* name;
    std::function<void(FirstRun&)> change;
    std::string photo;  // in1/photo.jpg at the end
  };
  const Case kCases[] = {
      {"edited in place", [](FirstRun& run) { run.tree.write("out/Images/Photos/photo.jpg", "photo one, edited"); },
       "photo one, edited"},
      {"saved anew by an editor: a new file written beside it and renamed over it",
       [](FirstRun& run) {
         run.tree.write("out/Images/Photos/.photo.jpg.tmp", "photo one, saved");
         fsys::rename(run.tree / "out/Images/Photos/.photo.jpg.tmp", run.photo);
       },
       "photo one, saved"},
      {"moved away and back",
       [](FirstRun& run) {
         run.move("out/Images/Photos/photo.jpg", "kept/photo.jpg");
         run.move("kept/photo.jpg", "out/Images/Photos/photo.jpg");
       },
       "photo one"},
      {"copied away and back",
       [](FirstRun& run) {
         fsys::create_directories(run.tree / "kept");
         fsys::copy_file(run.photo, run.tree / "kept/photo.jpg");
         fsys::remove(run.photo);
         fsys::copy_file(run.tree / "kept/photo.jpg", run.photo);
         fsys::remove(run.tree / "kept/photo.jpg");
       },
       "photo one"},
      {"moved away while a later run filed another photo there, which the user deleted, then moved back",
       [](FirstRun& run) {
         run.move("out/Images/Photos/photo.jpg", "kept/photo.jpg");
         run.file_later("in3/photo.jpg", "photo three", run.photo.string());
         fsys::remove(run.photo);
         run.move("kept/photo.jpg", "out/Images/Photos/photo.jpg");
       },
       "photo one"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FirstRun run;
    run.file_later("in2/other.jpg", "photo two", (run.tree / "out/Images/Photos/other.jpg").string());
    c.change(run);
    auto undone = run.undo(run.id);
    ASSERT_TRUE(undone) << format_app_error(undone.error());
    EXPECT_EQ(failure_texts(*undone), std::vector<std::string>{});
    EXPECT_TRUE(run.reverted(run.id));
    EXPECT_EQ(tree_testing::content_of(run.tree / "in1/photo.jpg"), c.photo);
    EXPECT_EQ(tree_testing::content_of(run.tree / "out/Images/Photos/other.jpg"), "photo two");
  }
}

}  // namespace
}  // namespace ordanex
