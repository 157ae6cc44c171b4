// The journal of a deorganize run as it is kept on disk while the run goes
// on, a run whose journal cannot be written, and a run killed during its
// clean-up.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "deorganize/run_deorganize.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/clean_up_kill.hpp"
#include "testing/temp_dir.hpp"
#include "undo/undo_worker.hpp"

namespace ordanex {
namespace {

TEST(DeorganizeJournal, TheJournalOnDiskCountsItsFilesAtEveryCheckpoint) {
  testing::TempDir tree;
  testing::TempDir sessions;
  for (int i = 0; i < 3; ++i) tree.write("sub/f" + std::to_string(i) + ".txt", std::string(5, 'x'));
  FaultyFileSystem fs;
  // Just before each move after the first, the journal as a dead process
  // would leave it, once recovered.
  std::vector<std::pair<std::uint64_t, std::size_t>> seen;  // fileCount, entries
  fs.run_before(
      FsOp::kRename,
      [&](const FsCall& call) {
        if (call.path.parent_path() != tree / "sub") return;
        for (const SessionMeta& meta : list_session_metas(sessions.path())) {
          auto journal = load_session_journal(sessions.path(), meta.id);
          if (journal) seen.emplace_back(journal->meta.file_count, journal->entries.size());
        }
      },
      -1);
  std::atomic<bool> cancel{false};
  RecordingEventSink events;
  ASSERT_TRUE(run_deorganize({tree.path()}, sessions.path(), cancel, events, fs).has_value());
  ASSERT_FALSE(seen.empty());
  for (const auto& [count, entries] : seen) EXPECT_EQ(count, entries);
}

TEST(DeorganizeJournal, ARunWhoseJournalCannotBeWrittenStopsBeforeItsNextFile) {
  testing::TempDir tree;
  testing::TempDir sessions;
  for (int i = 0; i < 3; ++i) tree.write("sub/f" + std::to_string(i) + ".txt", "x");
  FaultyFileSystem fs;
  fs.fail_matching(
      FsOp::kOpen, [&](const std::filesystem::path& p) { return p.parent_path() == sessions.path(); }, ENOSPC);
  std::atomic<bool> cancel{false};
  RecordingEventSink events;
  auto run = run_deorganize({tree.path()}, sessions.path(), cancel, events, fs);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->summary.files_moved, 0u);
  EXPECT_EQ(run->summary.files_failed, 0u);
  ASSERT_TRUE(run->summary.journal_error.has_value());
  EXPECT_TRUE(run->summary.journal_error->starts_with(
      "Stopped before the next file because its undo record could not be written: File error at " +
      sessions.path().string()));
  EXPECT_NE(run->summary.journal_error->find("No space left on device (os error 28)"), std::string::npos);
  EXPECT_NE(serialize_deorganize_summary(run->summary).find("\"journalError\":"), std::string::npos);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::filesystem::exists(tree / ("sub/f" + std::to_string(i) + ".txt")));
}

// The subfolders of the tree a clean-up removes, each with a mode of its
// own; "e" was empty before the run.
struct Folder {
  const char* path;
  mode_t mode;
  const char* file;  // nullptr: none
};
const Folder kFolders[] = {
    {"a", 0750, "a/one.txt"}, {"a/b", 0705, "a/b/two.txt"}, {"c", 0755, "c/three.txt"}, {"e", 0711, nullptr}};

struct CleanUpKill {
  const char* name;
  int before_removal;  // killed just before this rmdir (1-based); 0: at the final save, after them all
};
const CleanUpKill kCleanUpKills[] = {
    {"before the first removal", 1}, {"before the second removal", 2}, {"before the third removal", 3},
    {"before the last removal", 4},  {"at the final save", 0},
};

[[noreturn]] void deorganize_and_die(const std::filesystem::path& root, const std::filesystem::path& sessions,
                                     int before_removal) {
  FaultyFileSystem fs;
  fs_testing::kill_during_clean_up(fs, sessions, before_removal);
  std::atomic<bool> cancel{false};
  RecordingEventSink events;
  (void)run_deorganize({root}, sessions, cancel, events, fs);
  ::_exit(0);
}

// A run killed during its clean-up, then the recovery of a start-up, then
// an undo: every folder is back with its own mode, also the one that was
// empty before, and every file at its place.
TEST(DeorganizeJournal, AFolderRemovedByARunKilledDuringItsCleanUpComesBackWithItsMode) {
  for (const CleanUpKill& c : kCleanUpKills) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto root = dir / "root";
    const auto sessions = dir / "sessions";
    for (const Folder& folder : kFolders) {
      std::filesystem::create_directories(root / folder.path);
      if (folder.file != nullptr) dir.write(std::string("root/") + folder.file, folder.path);
    }
    for (const Folder& folder : kFolders) ASSERT_EQ(::chmod((root / folder.path).c_str(), folder.mode), 0);

    fs_testing::expect_killed_child([&] { deorganize_and_die(root, sessions, c.before_removal); });
    if (::testing::Test::HasFatalFailure()) return;

    recover_interrupted_journals(sessions);
    const auto metas = list_session_metas(sessions);
    ASSERT_EQ(metas.size(), 1u);
    RecordingEventSink events;
    ASSERT_TRUE(undo_worker(sessions, metas[0].id, std::nullopt, events).has_value());

    for (const Folder& folder : kFolders) {
      SCOPED_TRACE(folder.path);
      struct stat info {};
      ASSERT_EQ(::lstat((root / folder.path).c_str(), &info), 0);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      EXPECT_EQ(info.st_mode & 07777, folder.mode);
      if (folder.file != nullptr) {
        EXPECT_EQ(dir.read(std::string("root/") + folder.file), folder.path);
      }
    }
  }
}

// A file saved again after the scan (a new file under the same name, as an
// editor or a sync client writes it) is the one the run moves: a kill right
// after its move leaves a record of it, and the undo brings the new version
// back to where it was.
TEST(DeorganizeJournal, AFileReplacedAfterTheScanAndMovedJustBeforeAKillIsRecorded) {
  testing::TempDir dir;
  const auto root = dir / "root";
  const auto sessions = dir / "sessions";
  const auto nested = dir.write("root/sub/notes.txt", "first version");
  fs_testing::expect_killed_child([&] {
    FaultyFileSystem fs;
    // After the scan, the run looks for journals left to recover: the file
    // is saved again meanwhile.
    fs.add_rule(FaultRule{.op = FsOp::kListDir,
                          .matches = [&](const FsCall& call) { return call.path == sessions; },
                          .before = [&](const FsCall&) {
                            dir.write("root/sub/notes.txt.new", "second version");
                            std::filesystem::rename(dir / "root/sub/notes.txt.new", nested);
                          }});
    // Killed at the first save after the move: nothing but the intent of
    // the move is on disk.
    fs.add_rule(FaultRule{.op = FsOp::kOpen,
                          .times = -1,
                          .matches = [&](const FsCall& call) {
                            return call.path.parent_path() == sessions &&
                                   !call.path.filename().string().ends_with(kPendingJournalExtension);
                          },
                          .before = [](const FsCall&) { ::kill(::getpid(), SIGKILL); }});
    std::atomic<bool> cancel{false};
    RecordingEventSink events;
    (void)run_deorganize({root}, sessions, cancel, events, fs);
    ::_exit(0);
  });
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(dir.read("root/notes.txt"), "second version");

  recover_interrupted_journals(sessions);
  const auto metas = list_session_metas(sessions);
  ASSERT_EQ(metas.size(), 1u);
  RecordingEventSink events;
  ASSERT_TRUE(undo_worker(sessions, metas[0].id, std::nullopt, events).has_value());
  EXPECT_EQ(dir.read("root/sub/notes.txt"), "second version");
  EXPECT_FALSE(std::filesystem::exists(root / "notes.txt"));
}

}  // namespace
}  // namespace ordanex
