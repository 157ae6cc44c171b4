// A run whose journal cannot be written stops before its next file, as a
// cancellation does, and its report says why.

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "executor/execute_plan.hpp"
#include "executor/executor_test_support.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using executor_testing::plain_settings;
using executor_testing::plan_item;
using executor_testing::plan_of;

struct StopCase {
  const char* name;
  int full_after;  // files moved while the sessions folder still had room
  std::uint64_t moved;
  bool journal_lists_them;
};

const StopCase kStopCases[] = {
    {"no room before the first file", 0, 0, false},
    {"no room after the second file", 2, 2, true},
};

TEST(JournalStop, ARunWhoseJournalCannotBeWrittenStopsBeforeItsNextFileAndSaysWhy) {
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::vector<PlanItem> items;
    for (int i = 0; i < 4; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      items.push_back(plan_item(dir.write("in/" + name, "content"), dir / "out" / name, 7));
    }
    const auto sessions = dir / "sessions";
    FaultyFileSystem fs;
    int renamed = 0;
    // Every write under the sessions folder fails once the disk is "full".
    auto full = [&, sessions](const FsCall& call) { return renamed >= c.full_after && call.path.parent_path() == sessions; };
    fs.add_rule(FaultRule{.op = FsOp::kOpen, .error = ENOSPC, .times = -1, .matches = full});
    fs.add_rule(FaultRule{.op = FsOp::kWrite, .error = ENOSPC, .times = -1, .matches = full});
    fs.add_rule(FaultRule{.op = FsOp::kRename, .times = -1,
                          .matches = [&](const FsCall& call) { return call.path.parent_path() == dir / "in"; },
                          .before = [&](const FsCall&) { ++renamed; }});
    std::optional<JournalCheckpoint> checkpoint(std::in_place, sessions, fs);
    ExecutionContext context;
    context.fs = &fs;
    keep_journal_with(context, *checkpoint);
    auto outcome = execute_plan(plan_of(items, {(dir / "in").string()}), plain_settings(FileOperation::kMove), context);
    (void)checkpoint->finish(outcome.journal);  // as the apply does; the disk is still full
    checkpoint.reset();

    EXPECT_EQ(outcome.report.succeeded, c.moved);
    EXPECT_EQ(outcome.report.failed, 0u);
    ASSERT_TRUE(outcome.report.journal_error.has_value());
    EXPECT_EQ(*outcome.report.journal_error,
              "Stopped before the next file because its undo record could not be written: File error at " +
                  (sessions / (outcome.report.session_id + ".pending")).string() +
                  ": No space left on device (os error 28)");
    EXPECT_NE(execution_report_json(outcome.report).find("\"journalError\":\"Stopped before the next file"),
              std::string::npos);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(std::filesystem::exists(items[i].source_path), static_cast<std::uint64_t>(i) >= c.moved) << i;
    }
    if (c.journal_lists_them) {
      // The disk has room again: the next start-up finds every moved file.
      recover_interrupted_journals(sessions);
      auto journal = load_session_journal(sessions, outcome.report.session_id);
      ASSERT_TRUE(journal.has_value());
      EXPECT_EQ(journal->entries.size(), c.moved);
    }
  }
}

}  // namespace
}  // namespace ordanex
