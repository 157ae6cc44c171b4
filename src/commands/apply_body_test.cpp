#include "commands/apply_body.hpp"

#include <gtest/gtest.h>

#include "executor/executor_test_support.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using executor_testing::plan_item;
using executor_testing::plan_of;
using testing::TempDir;

struct ApplyFixture {
  TempDir dir;
  AppState state;
  RecordingEventSink events;
  PlanHandle plan;

  ApplyFixture() {
    state = make_app_state(AppPaths{dir / "c", dir / "d", dir / "d/sessions", dir / "l"}, AppSettings{});
    std::vector<PlanItem> items;
    for (std::string name : {"one.txt", "two.txt", "three.txt", "four.txt"}) {
      dir.write("in/" + name, name);
      items.push_back(plan_item(dir / "in" / name, dir / "out" / name, name.size()));
    }
    plan = std::make_shared<const OrganizationPlan>(plan_of(std::move(items), {(dir / "in").string()}));
  }
  std::vector<SessionMeta> sessions() { return list_session_metas(state.paths->sessions_dir); }
};

TEST(ApplyBody, SavesTheJournalOfAFinishedRun) {
  ApplyFixture f;
  ApplyJob job{f.plan, AppSettings{}, f.state, f.events};
  const ApplyRun run = run_apply(job);
  EXPECT_EQ(run.processed, 4u);
  EXPECT_EQ(run.failed, 0u);
  const auto sessions = f.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].file_count, 4u);
  EXPECT_NE(run.report_json.find(sessions[0].id), std::string::npos);
}

// A run that dies by an exception after moving files leaves a whole journal
// of every file it moved (not only the last checkpoint), so all can be
// undone.
TEST(ApplyBody, ARunEndingByAnExceptionStillLeavesItsJournal) {
  ApplyFixture f;
  FaultyFileSystem faulty;
  const std::filesystem::path last = f.dir / "in/four.txt";
  faulty.run_before(
      FsOp::kRename,
      [&](const FsCall& call) {
        if (call.path == last) throw std::runtime_error("the disk went away");
      },
      -1);
  ApplyJob job{f.plan, AppSettings{}, f.state, f.events};
  EXPECT_THROW(run_apply(job, faulty), std::runtime_error);
  const auto sessions = f.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  auto journal = load_session_journal(f.state.paths->sessions_dir, sessions[0].id);
  ASSERT_TRUE(journal);
  ASSERT_EQ(journal->entries.size(), 3u);
  EXPECT_EQ(journal->entries[2].source_path, (f.dir / "in/three.txt").string());
  EXPECT_TRUE(std::filesystem::exists(f.dir / "out/three.txt"));
  EXPECT_FALSE(std::filesystem::exists(f.dir / "in/three.txt"));
}

}  // namespace
}  // namespace ordanex
