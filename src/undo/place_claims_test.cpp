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
using undo_testing::session_named;
using undo_testing::run_keeping_journal;

namespace fsys = std::filesystem;

// The first run moved in1/photo.jpg to out/Images/Photos/photo.jpg and
// in1/notes.txt to out/Documents/notes.txt; later runs and the user act
// through the helpers.
struct FirstRun {
  testing::TempDir tree;
  testing::TempDir sessions;
  FaultyFileSystem fs;  // the undos' file system, which can hand out an inode number again
  fsys::path photo = tree / "out/Images/Photos/photo.jpg";
  std::string id;
  std::vector<std::string> later;  // the later sessions, oldest first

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
                         ConflictPolicy policy = ConflictPolicy::kRename,
                         FileOperation operation = FileOperation::kMove) {
    const auto source = tree.write(from, content);
    const auto run =
        run_keeping_journal(plan_of({plan_item(source, fsys::path(to), content.size())}, {source.parent_path()}),
                            plain_settings(operation, policy), sessions.path(), true);
    EXPECT_EQ(run.report.succeeded, 1u);
    later.push_back(run.journal.meta.id);
    return run.journal.meta.id;
  }
  std::string deorganize(const fsys::path& root) {
    RecordingEventSink events;
    std::atomic<bool> cancel{false};
    auto run = run_deorganize({root}, sessions.path(), cancel, events);
    EXPECT_TRUE(run) << format_app_error(run.error());
    if (run) later.push_back(run->journal.meta.id);
    return run ? run->journal.meta.id : "";
  }
  Result<UndoReport> undo(const std::string& session) {
    RecordingEventSink events;
    return undo_worker(sessions.path(), session, std::nullopt, events, fs);
  }
  // Undoes `session`, which fails nothing.
  void undo_whole(const std::string& session) {
    auto undone = undo(session);
    ASSERT_TRUE(undone) << format_app_error(undone.error());
    EXPECT_EQ(failure_texts(*undone), std::vector<std::string>{});
  }
  // The file system hands the number the first entry of `session`
  // recorded for the file it left to the file now at the photo's place,
  // with a birth time of its own, as ext4 does with a freed number.
  void reuse_inode_of(const std::string& session) {
    const JournalEntry recorded = load_session_journal(sessions.path(), session)->entries.at(0);
    ASSERT_TRUE(recorded.destination_inode);
    fs.reuse_inode(photo, *recorded.destination_inode, recorded.destination_born_ns.value_or(0) + 1);
  }
  // The user saves the file at `relative` anew, as editors do: a new file
  // written beside it and renamed over it.
  void save_anew(const std::string& relative, const std::string& content) const {
    const fsys::path at = tree / relative;
    const fsys::path temporary = at.parent_path() / ("." + at.filename().string() + ".tmp");
    tree.write(fsys::relative(temporary, tree.path()).string(), content);
    fsys::rename(temporary, at);
  }
  void copy(const std::string& from, const std::string& to) const {
    fsys::create_directories((tree / to).parent_path());
    fsys::copy_file(tree / from, tree / to);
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

// Each row: the user and later sessions (S2, S3) change what the first run
// left. Each undo of the first run but the last fails the photo alone,
// touching nothing else, and leaves the run undoable; the user then does
// what its text says. The last undo brings the first run back whole.
TEST(UndoOfEarlierSessions, AgreesWithLaterSessionsOnWhoseFileIsWhose) {
  struct Step {
    std::string failure;                  // "{S2}", "{S3}", "{tree}" filled in
    std::function<void(FirstRun&)> then;  // what the text tells the user to do
  };
  struct Case {
    const char* name;
    std::function<void(FirstRun&)> later;  // the later sessions, and what the user does
    std::vector<Step> steps;
    std::string files;  // at the end
  };
  const std::string d = "{tree}/out/Images/Photos/photo.jpg";
  const auto claim = [&](const std::string& session) {
    return "INVALID_INPUT Invalid input: A later session (" + session + ") put a file at " + d;
  };
  const std::string undo_it_first = claim("{S2}") + ": undo it first";
  // The user moved the first run's photo away, so that S2 could file its own there.
  const auto moved_away = [](FirstRun& run) { run.move("out/Images/Photos/photo.jpg", "kept/photo.jpg"); };
  // Undoes S2, and the user puts the first run's photo back where it left it.
  const auto undo_s2_and_move_back = [](FirstRun& run) {
    run.undo_whole(run.later.at(0));
    run.move("kept/photo.jpg", "out/Images/Photos/photo.jpg");
  };
  // S2 files "photo two" at the photo's place spelled `to`, and the user
  // then saves it anew (another inode than S2 recorded).
  const auto saved_anew_at = [&](std::function<std::string(FirstRun&)> to) {
    return [=](FirstRun& run) {
      moved_away(run);
      run.file_later("in2/photo.jpg", "photo two", to(run));
      run.save_anew("out/Images/Photos/photo.jpg", "photo two, saved");
    };
  };
  const std::string s2_saved = "in1/notes.txt=notes,in1/photo.jpg=photo one,in2/photo.jpg=photo two, saved";
  const auto undo_s2 = [](FirstRun& run) { run.undo_whole(run.later.at(0)); };
  const auto undo_s3 = [](FirstRun& run) { run.undo_whole(run.later.at(1)); };
  const auto link_out = [](FirstRun& run) {
    fsys::create_directory_symlink(run.tree / "out", run.tree / "out-link");
  };
  const std::vector<Case> cases = {
      {"S2's output folder is the same folder through a link",
       [&](FirstRun& run) {
         moved_away(run);
         link_out(run);
         run.file_later("in2/photo.jpg", "photo two", (run.tree / "out-link/Images/Photos/photo.jpg").string());
       },
       {{undo_it_first, undo_s2_and_move_back}},
       "in1/notes.txt=notes,in1/photo.jpg=photo one,in2/photo.jpg=photo two"},
      {"S2's output folder typed with a doubled slash",
       [&](FirstRun& run) {
         moved_away(run);
         run.file_later("in2/photo.jpg", "photo two", run.tree.path().string() + "//out/Images/Photos/photo.jpg");
       },
       {{undo_it_first, undo_s2_and_move_back}},
       "in1/notes.txt=notes,in1/photo.jpg=photo one,in2/photo.jpg=photo two"},
      {"S2 deorganized the photo's folder given through a linked parent",
       [&](FirstRun& run) {
         moved_away(run);
         run.tree.write("out/Images/Photos/sub/photo.jpg", "photo two");
         fsys::create_directory_symlink(run.tree / "out/Images", run.tree / "images-link");
         run.deorganize(run.tree / "images-link/Photos");
       },
       {{undo_it_first, undo_s2_and_move_back}},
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
       {{claim("{S2}") + " that its undo could not move back: move that file away first",
         [](FirstRun& run) {
           run.move("out/Images/Photos/photo.jpg", "kept2/photo.jpg");
           run.move("kept/photo.jpg", "out/Images/Photos/photo.jpg");
         }}},
       "in1/notes.txt=notes,in1/photo.jpg=photo one,in2/photo.jpg=a new photo in in2,kept2/photo.jpg=photo two"},
      {"S2 overwrote the photo, keeping it under a backup name",
       [](FirstRun& run) {
         run.file_later("in2/photo.jpg", "photo two", run.photo.string(), ConflictPolicy::kOverwrite);
       },
       {{undo_it_first, undo_s2}},
       "in1/notes.txt=notes,in1/photo.jpg=photo one,in2/photo.jpg=photo two"},
      // A freed inode number handed to the user's own file fakes nothing.
      {"S2 copied a photo to the place and was undone; the user copied the photo back, which got S2's number",
       [&](FirstRun& run) {
         moved_away(run);
         run.file_later("in2/photo.jpg", "photo two", run.photo.string(), ConflictPolicy::kRename,
                        FileOperation::kCopy);
         run.undo_whole(run.later.at(0));
         run.copy("kept/photo.jpg", "out/Images/Photos/photo.jpg");
         run.reuse_inode_of(run.later.at(0));
       },
       {},
       "in1/notes.txt=notes,in1/photo.jpg=photo one,in2/photo.jpg=photo two,kept/photo.jpg=photo one"},
      {"S2 overwrote the photo by copying and was undone; the user saved the photo anew, which got S2's number",
       [&](FirstRun& run) {
         run.file_later("in2/photo.jpg", "photo two", run.photo.string(), ConflictPolicy::kOverwrite,
                        FileOperation::kCopy);
         run.undo_whole(run.later.at(0));
         run.save_anew("out/Images/Photos/photo.jpg", "photo one, saved");
         run.reuse_inode_of(run.later.at(0));
       },
       {},
       "in1/notes.txt=notes,in1/photo.jpg=photo one, saved,in2/photo.jpg=photo two"},
      {"S2's copy was deleted by hand; the user copied the photo back, which got the copy's number",
       [&](FirstRun& run) {
         moved_away(run);
         run.file_later("in2/photo.jpg", "photo two", run.photo.string(), ConflictPolicy::kRename,
                        FileOperation::kCopy);
         fsys::remove(run.photo);
         run.copy("kept/photo.jpg", "out/Images/Photos/photo.jpg");
         run.reuse_inode_of(run.later.at(0));
       },
       {},
       "in1/notes.txt=notes,in1/photo.jpg=photo one,in2/photo.jpg=photo two,kept/photo.jpg=photo one"},
      // S2's photo saved anew carries no inode S2 knows: its place alone tells it is S2's.
      {"S2's photo saved anew, its output folder through a link",
       saved_anew_at([&](FirstRun& run) {
         link_out(run);
         return (run.tree / "out-link/Images/Photos/photo.jpg").string();
       }),
       {{undo_it_first, undo_s2_and_move_back}}, s2_saved},
      {"S2's photo saved anew, its output folder with a doubled slash",
       saved_anew_at(
           [](FirstRun& run) { return run.tree.path().string() + "//out/Images/Photos/photo.jpg"; }),
       {{undo_it_first, undo_s2_and_move_back}}, s2_saved},
      {"S2's photo saved anew, its output folder as out/.",
       saved_anew_at([](FirstRun& run) { return run.tree.path().string() + "/out/./Images/Photos/photo.jpg"; }),
       {{undo_it_first, undo_s2_and_move_back}}, s2_saved},
      {"S2's photo saved anew, its output folder as out/../out",
       saved_anew_at(
           [](FirstRun& run) { return run.tree.path().string() + "/out/../out/Images/Photos/photo.jpg"; }),
       {{undo_it_first, undo_s2_and_move_back}}, s2_saved},
      // A file of the first run that a later session moved on is found where it lies.
      {"S2 deorganized out/Images, moving the photo on",
       [](FirstRun& run) { run.deorganize(run.tree / "out/Images"); },
       {{"INVALID_INPUT Invalid input: A later session ({S2}) moved the file at " + d +
             " on to {tree}/out/Images/photo.jpg: undo it first",
         undo_s2}},
       "in1/notes.txt=notes,in1/photo.jpg=photo one"},
      {"S2 deorganized out/Images, then S3 filed another photo at the place",
       [](FirstRun& run) {
         run.deorganize(run.tree / "out/Images");
         run.file_later("in3/photo.jpg", "photo three", run.photo.string());
       },
       {{claim("{S3}") + ": undo it first", undo_s3},
        {"INVALID_INPUT Invalid input: A later session ({S2}) moved the file at " + d +
             " on to {tree}/out/Images/photo.jpg: undo it first",
         undo_s2}},
       "in1/notes.txt=notes,in1/photo.jpg=photo one,in3/photo.jpg=photo three"},
      {"S2 overwrote the photo, its backup kept, and its undo failed that file: the photo comes from the backup",
       [](FirstRun& run) {
         const std::string later =
             run.file_later("in2/photo.jpg", "photo two", run.photo.string(), ConflictPolicy::kOverwrite);
         run.tree.write("in2/photo.jpg", "a new photo in in2");
         auto undone = run.undo(later);
         ASSERT_TRUE(undone) << format_app_error(undone.error());
         EXPECT_EQ(undone->failed, 1u);
         EXPECT_TRUE(run.reverted(later));
       },
       {},
       "in1/notes.txt=notes,in1/photo.jpg=photo one,in2/photo.jpg=a new photo in in2,"
       "out/Images/Photos/photo.jpg=photo two"},
  };
  // One row; a row that fails leaves the others to run.
  const auto check = [](const Case& c) {
    FirstRun run;
    c.later(run);
    const auto filled = [&](const std::string& text) {
      return filled_in(text, {{"{S2}", session_named(run.sessions.path(), run.later.empty() ? "" : run.later[0])},
                              {"{S3}", session_named(run.sessions.path(), run.later.size() < 2 ? "" : run.later[1])},
                              {"{tree}", run.tree.path().string()}});
    };
    for (std::size_t step = 0; step < c.steps.size(); ++step) {
      SCOPED_TRACE("undo " + std::to_string(step + 1));
      const std::string before = file_contents(run.tree.path());
      auto undone = run.undo(run.id);
      ASSERT_TRUE(undone) << format_app_error(undone.error());
      EXPECT_EQ(failure_texts(*undone), std::vector<std::string>{filled(c.steps[step].failure)});
      EXPECT_EQ(undone->restored, 1u);
      if (step == 0) {
        // Only the notes came back: nothing else moved, the later sessions' files least of all.
        EXPECT_EQ(without(file_contents(run.tree.path()), "in1/notes.txt=notes"),
                  without(before, "out/Documents/notes.txt=notes"));
      } else {
        EXPECT_EQ(file_contents(run.tree.path()), before) << "nothing moved";
      }
      EXPECT_FALSE(run.reverted(run.id)) << "a file a later session holds keeps the session undoable";
      c.steps[step].then(run);
    }
    auto last = run.undo(run.id);
    ASSERT_TRUE(last) << format_app_error(last.error());
    EXPECT_EQ(failure_texts(*last), std::vector<std::string>{});
    EXPECT_EQ(last->restored, 2u) << "the notes count as restored, the photo came back";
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

// A sealed file whose vault file got back, copied by the user, the number
// of a later copy that was undone is still this session's, and is opened back.
TEST(UndoOfEarlierSessions, OpensBackAVaultFileThatGotAnUndoneCopysNumber) {
  undo_testing::SealedRun run;
  const fsys::path kept = run.tree / "kept/secret.txt.vault";
  fsys::create_directories(kept.parent_path());
  fsys::rename(run.vault, kept);
  const auto later_file = run.tree.write("later/notes.txt", "later notes");
  const auto later = run_keeping_journal(plan_of({plan_item(later_file, run.vault, 11)}, {later_file.parent_path()}),
                                         plain_settings(FileOperation::kCopy), run.sessions.path(), true);
  ASSERT_EQ(later.report.succeeded, 1u);
  run.expect_outcome(run.undo(later.journal.meta.id), "", {});
  fsys::copy_file(kept, run.vault);
  const JournalEntry copied = load_session_journal(run.sessions.path(), later.journal.meta.id)->entries.at(0);
  ASSERT_TRUE(copied.destination_inode);
  run.fs.reuse_inode(run.vault, *copied.destination_inode, copied.destination_born_ns.value_or(0) + 1);

  run.expect_outcome(run.undo(run.id), "", {});
  EXPECT_TRUE(run.reverted());
  EXPECT_EQ(tree_testing::content_of(run.tree / "in/private/secret.txt"), "secret");
  EXPECT_FALSE(fsys::exists(run.vault));
}

}  // namespace
}  // namespace ordanex
