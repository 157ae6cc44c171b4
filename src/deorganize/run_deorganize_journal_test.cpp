// The journal of a deorganize run as it is kept on disk while the run goes
// on, and a run whose journal cannot be written.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "deorganize/run_deorganize.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"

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

}  // namespace
}  // namespace ordanex
