// A process executing a plan is killed at chosen points; afterwards every
// file stands at its source or at its destination, whole, and the journal on
// disk lists exactly the files that left their source, with no partial copy
// left behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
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

constexpr int kFiles = 8;
constexpr std::size_t kFileSize = 64;
constexpr std::size_t kPiece = 16;  // bytes per write when copying: four writes per file

std::string content_of(int i) { return std::string(kFileSize, static_cast<char>('a' + i)); }

bool is_source(const std::filesystem::path& p) { return p.parent_path().filename() == "in"; }
bool is_partial_copy(const std::filesystem::path& p) { return p.filename().string().starts_with("."); }

struct KillCase {
  const char* name;
  bool across_file_systems;  // moves go by copy and delete
  int transfers_before;      // K: transfers that finish before the kill
  bool mid_copy;             // killed in the middle of the next copy
};

const KillCase kCases[] = {
    {"before the first rename", false, 0, false},       {"after one rename", false, 1, false},
    {"after three renames", false, 3, false},           {"after seven renames", false, 7, false},
    {"in the middle of the first copy", true, 0, true}, {"in the middle of the third copy", true, 2, true},
    {"in the middle of the sixth copy", true, 5, true}, {"before the third copy", true, 2, false},
};

// Runs in the child: sets the kill point and executes the plan with a
// journal checkpoint, as the apply worker does.
[[noreturn]] void run_child(const KillCase& c, const OrganizationPlan& plan, const std::filesystem::path& sessions) {
  FaultyFileSystem fs;
  auto die = [](const FsCall&) { ::kill(::getpid(), SIGKILL); };
  if (c.across_file_systems) {
    fs.add_rule(FaultRule{.op = FsOp::kRename, .error = EXDEV, .times = -1, .matches = [](const FsCall& call) {
                            return is_source(call.path);
                          }});
    fs.fail_matching(
        FsOp::kCopyFileRange, [](const std::filesystem::path&) { return true; }, EXDEV);
    fs.limit_transfer_size(kPiece);
    const int writes_per_file = static_cast<int>(kFileSize / kPiece);
    if (c.mid_copy) {
      // The second write into the copy of file K+1.
      fs.add_rule(FaultRule{.op = FsOp::kWrite,
                            .skip = c.transfers_before * writes_per_file + 1,
                            .matches = [](const FsCall& call) { return is_partial_copy(call.path); },
                            .before = die});
    } else {
      // The hidden copy of file K+1 is about to be created.
      fs.add_rule(FaultRule{.op = FsOp::kOpen,
                            .skip = c.transfers_before,
                            .matches = [](const FsCall& call) { return is_partial_copy(call.path); },
                            .before = die});
    }
  } else {
    fs.add_rule(FaultRule{.op = FsOp::kRename,
                          .skip = c.transfers_before,
                          .matches = [](const FsCall& call) { return is_source(call.path); },
                          .before = die});
  }
  JournalCheckpoint checkpoint(sessions);
  ExecutionContext context;
  context.fs = &fs;
  keep_journal_with(context, checkpoint);
  auto outcome = execute_plan(plan, plain_settings(FileOperation::kMove), context);
  (void)checkpoint.finish(outcome.journal);
  ::_exit(0);
}

TEST(ExecutePlanKill, AKilledRunLeavesEveryFileSomewhereAndAJournalOfExactlyTheMovedOnes) {
  for (const KillCase& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::vector<PlanItem> items;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      items.push_back(plan_item(dir.write("in/" + name, content_of(i)),
                                dir / "out" / ("group" + std::to_string(i % 3)) / name, kFileSize));
    }
    const OrganizationPlan plan = plan_of(items, {(dir / "in").string()});
    const auto sessions = dir / "sessions";

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) run_child(c, plan, sessions);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed: " << status;

    recover_interrupted_journals(sessions);
    const auto metas = list_session_metas(sessions);
    std::set<std::string> journaled;
    if (c.transfers_before == 0) {
      EXPECT_TRUE(metas.empty());
    } else {
      ASSERT_EQ(metas.size(), 1u);
      auto journal = load_session_journal(sessions, metas[0].id);
      ASSERT_TRUE(journal.has_value());
      for (const JournalEntry& entry : journal->entries) {
        journaled.insert(entry.source_path);
        EXPECT_EQ(entry.kind, c.across_file_systems ? TransferKind::kCopyDelete : TransferKind::kRename);
      }
      EXPECT_EQ(journal->entries.size(), static_cast<std::size_t>(c.transfers_before));
    }

    std::set<std::string> gone;
    for (int i = 0; i < kFiles; ++i) {
      SCOPED_TRACE(items[i].source_path);
      const bool at_source = std::filesystem::exists(items[i].source_path);
      const bool at_destination = std::filesystem::exists(items[i].destination_path);
      EXPECT_NE(at_source, at_destination);  // never lost, never twice
      const std::string relative = std::filesystem::path(at_source ? items[i].source_path : items[i].destination_path)
                                       .lexically_relative(dir.path())
                                       .string();
      EXPECT_EQ(dir.read(relative), content_of(i));
      if (!at_source) gone.insert(items[i].source_path);
    }
    EXPECT_EQ(journaled, gone);
    // Recovery took away the hidden copy a kill in the middle of one left.
    if (std::filesystem::exists(dir / "out")) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "out")) {
        EXPECT_FALSE(is_partial_copy(entry.path())) << entry.path();
      }
    }
  }
}

}  // namespace
}  // namespace ordanex
