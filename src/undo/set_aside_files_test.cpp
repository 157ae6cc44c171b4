// The file an overwrite sets aside on a stick (a disk that refuses
// no-replace renames and links and numbers its files anew at each mount):
// recorded with its size and time, kept in the entry through a kill and a
// replug, and given back by the undo under the very name it had.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "analysis/event_sink.hpp"
#include "executor/execute_plan.hpp"
#include "executor/executor_test_support.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/case_folding_file_system.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/no_link_file_system.hpp"
#include "testing/temp_dir.hpp"
#include "undo/undo_worker.hpp"

namespace ordanex {
namespace {

using executor_testing::plain_settings;
using executor_testing::plan_item;
using executor_testing::plan_of;
using fs_testing::listing;

// The stick below `dir`/stick, as the program reaches it: a disk that
// numbers its files anew (from 2, in lookup order), finds names whatever
// their case, and refuses no-replace renames and links. Each instance is
// a mount of its own: one made in another process is a replug.
struct Stick {
  explicit Stick(const std::filesystem::path& dir) : folding(dir / "stick") {
    disk.number_anew_under(dir / "stick");
  }
  CaseFoldingFileSystem folding;
  FaultyFileSystem disk{folding};
  testing::NoLinkFileSystem fs{EPERM, disk};
};

// Moves `from` to `to` through `fs` with the overwrite policy, the journal
// kept in `sessions` as the apply keeps it. Gives the session's id.
std::string overwrite(const std::filesystem::path& from, const std::filesystem::path& to,
                      const std::filesystem::path& sessions, FileSystem& fs) {
  JournalCheckpoint checkpoint(sessions, fs);
  ExecutionContext context;
  context.fs = &fs;
  keep_journal_with(context, checkpoint);
  const auto outcome =
      execute_plan(plan_of({plan_item(from, to, std::filesystem::file_size(from))}, {from.parent_path().string()}),
                   plain_settings(FileOperation::kMove, ConflictPolicy::kOverwrite), context);
  EXPECT_EQ(outcome.report.succeeded, 1u);
  (void)checkpoint.finish(outcome.journal);
  return outcome.journal.meta.id;
}

Result<UndoReport> undo(const std::filesystem::path& sessions, const std::string& id, FileSystem& fs) {
  RecordingEventSink events;
  return undo_worker(sessions, id, std::nullopt, events, fs);
}

// The ids of the sessions kept in `sessions` but `known`.
std::vector<std::string> other_sessions(const std::filesystem::path& sessions, const std::string& known) {
  std::vector<std::string> ids;
  for (const SessionMeta& meta : list_session_metas(sessions)) {
    if (meta.id != known) ids.push_back(meta.id);
  }
  return ids;
}

void expect_restored(const Result<UndoReport>& undone) {
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(undone->restored, 1u);
  EXPECT_TRUE(undone->failures.empty()) << undone->failures.front().message;
}

// S0 puts a photo on the stick; S1 (overwrite) puts another at its place,
// setting S0's aside, and is killed once its own photo stands there; the
// stick is plugged in again before the next start. The recovery keeps the
// set-aside photo in S1's entry, found by its size and time, so S1's undo
// gives it its place back and S0's undo then takes it home.
void a_set_aside_photo_survives_a_kill_and_a_replug() {
  testing::TempDir dir;
  const auto sessions = dir / "sessions";
  const auto first = dir.write("stick/in0/photo.jpg", "the first photo");
  const auto second = dir.write("stick/in1/photo.jpg", "the second photo, a larger one");
  const auto place = dir / "stick/out/photo.jpg";
  std::string s0;
  {
    Stick stick(dir.path());
    s0 = overwrite(first, place, sessions, stick.fs);
  }
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    Stick stick(dir.path());
    // Once the second photo left its folder for the place.
    const auto second_there = [&](const FsCall&) {
      return !std::filesystem::exists(second) && std::filesystem::exists(place);
    };
    for (const FsOp op : {FsOp::kOpen, FsOp::kWrite, FsOp::kLstat, FsOp::kStat, FsOp::kFsync, FsOp::kRename,
                          FsOp::kSyncDir, FsOp::kUnlink}) {
      stick.disk.add_rule({.op = op, .matches = second_there, .before = [](const FsCall&) {
                             ::kill(::getpid(), SIGKILL);
                           }});
    }
    (void)overwrite(second, place, sessions, stick.fs);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the second run was not killed: " << status;
  ASSERT_EQ(dir.read("stick/out/photo.jpg"), "the second photo, a larger one");

  Stick stick(dir.path());  // plugged in again
  recover_interrupted_journals(sessions, stick.fs);
  const auto s1 = other_sessions(sessions, s0);
  ASSERT_EQ(s1.size(), 1u);
  const auto journal = load_session_journal(sessions, s1[0]);
  ASSERT_TRUE(journal);
  ASSERT_EQ(journal->entries.size(), 1u);
  EXPECT_TRUE(journal->entries[0].backup_path) << "the set-aside photo is in no journal";

  expect_restored(undo(sessions, s1[0], stick.fs));
  EXPECT_EQ(dir.read("stick/out/photo.jpg"), "the first photo");
  stick.disk.replug();
  expect_restored(undo(sessions, s0, stick.fs));
  EXPECT_EQ(dir.read("stick/in0/photo.jpg"), "the first photo");
  EXPECT_EQ(dir.read("stick/in1/photo.jpg"), "the second photo, a larger one");
  EXPECT_FALSE(std::filesystem::exists(dir / "stick/out")) << "nothing stays at the place, no set-aside file";
}

// On the stick, which finds names whatever their case, the user's
// Images/b.JPG is replaced by an incoming b.jpg and the run undone: the
// user's photo comes back as b.JPG, its own name.
void a_set_aside_photo_gets_its_own_spelling_back() {
  testing::TempDir dir;
  const auto sessions = dir / "sessions";
  const auto incoming = dir.write("stick/in/b.jpg", "the incoming photo");
  dir.write("stick/Images/b.JPG", "the user's photo");
  Stick stick(dir.path());
  const std::string id = overwrite(incoming, dir / "stick/Images/b.jpg", sessions, stick.fs);
  EXPECT_EQ(dir.read("stick/Images/b.jpg"), "the incoming photo");

  stick.disk.replug();
  expect_restored(undo(sessions, id, stick.fs));
  EXPECT_EQ(listing(dir / "stick/Images"), "b.JPG");
  EXPECT_EQ(dir.read("stick/Images/b.JPG"), "the user's photo");
  EXPECT_EQ(dir.read("stick/in/b.jpg"), "the incoming photo");
}

TEST(SetAsideFiles, TheFileAnOverwriteSetsAsideOnAStickComesBackAsItWas) {
  const struct {
    const char* name;
    void (*check)();
  } kRows[] = {
      {"a set-aside photo survives a kill and a replug", a_set_aside_photo_survives_a_kill_and_a_replug},
      {"a set-aside photo gets its own spelling back", a_set_aside_photo_gets_its_own_spelling_back},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    row.check();
  }
}

}  // namespace
}  // namespace ordanex
