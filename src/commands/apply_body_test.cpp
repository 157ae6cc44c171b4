#include "commands/apply_body.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "executor/executor_test_support.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/clean_up_kill.hpp"
#include "testing/temp_dir.hpp"
#include "undo/undo_worker.hpp"
#include "vault/password_hash.hpp"

namespace ordanex {
namespace {

using executor_testing::plain_settings;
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
  // Runs `job`, thrown out by an exception just before the rename of
  // `last`; gives the one journal it left.
  std::optional<SessionJournal> journal_of_a_run_thrown_at(ApplyJob& job, const std::filesystem::path& last) {
    FaultyFileSystem faulty;
    faulty.run_before(
        FsOp::kRename,
        [&](const FsCall& call) {
          if (call.path == last) throw std::runtime_error("the disk went away");
        },
        -1);
    EXPECT_THROW(run_apply(job, faulty), std::runtime_error);
    const auto left = sessions();
    EXPECT_EQ(left.size(), 1u);
    if (left.size() != 1) return std::nullopt;
    auto journal = load_session_journal(state.paths->sessions_dir, left[0].id);
    EXPECT_TRUE(journal) << format_app_error(journal.error());
    return journal ? std::optional(std::move(*journal)) : std::nullopt;
  }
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
  EXPECT_TRUE(run.report_json.ends_with(R"("recorded":true})")) << run.report_json;
}

// A run that transferred nothing (its files went elsewhere meanwhile) writes
// no session, and its report says so: nothing of it can be undone.
TEST(ApplyBody, ARunThatTransferredNothingSaysNothingWasRecorded) {
  ApplyFixture f;
  std::filesystem::remove_all(f.dir / "in");
  ApplyJob job{f.plan, AppSettings{}, f.state, f.events};
  const ApplyRun run = run_apply(job);
  EXPECT_NE(run.report_json.find(R"("succeeded":0,)"), std::string::npos) << run.report_json;
  EXPECT_TRUE(f.sessions().empty());
  EXPECT_TRUE(run.report_json.ends_with(R"("recorded":false})")) << run.report_json;
}

// A run that dies by an exception after moving files leaves a whole journal
// of every file it moved (not only the last checkpoint), so all can be
// undone.
TEST(ApplyBody, ARunEndingByAnExceptionStillLeavesItsJournal) {
  ApplyFixture f;
  ApplyJob job{f.plan, AppSettings{}, f.state, f.events};
  const auto journal = f.journal_of_a_run_thrown_at(job, f.dir / "in/four.txt");
  ASSERT_TRUE(journal);
  ASSERT_EQ(journal->entries.size(), 3u);
  EXPECT_EQ(journal->entries[2].source_path, (f.dir / "in/three.txt").string());
  EXPECT_TRUE(std::filesystem::exists(f.dir / "out/three.txt"));
  EXPECT_FALSE(std::filesystem::exists(f.dir / "in/three.txt"));
}

// The journal a run ending by an exception saves keeps the verifier of the
// password its files were sealed with: the undo asks it for that password.
TEST(ApplyBody, ARunEndingByAnExceptionKeepsTheVerifierOfItsVaultPassword) {
  ApplyFixture f;
  set_vault_password(f.state, executor_testing::test_password());
  const auto secret = f.dir.write("in/secret.txt", "secret");
  const auto last = f.dir / "in/one.txt";
  auto plan = std::make_shared<const OrganizationPlan>(
      plan_of({plan_item(secret, f.dir / "out/secret.txt.vault", 6, true), plan_item(last, f.dir / "out/one.txt", 7)},
              {(f.dir / "in").string()}));
  ApplyJob job{plan, plain_settings(FileOperation::kMove), f.state, f.events};
  const auto journal = f.journal_of_a_run_thrown_at(job, last);
  ASSERT_TRUE(journal);
  ASSERT_EQ(journal->entries.size(), 1u);
  ASSERT_TRUE(journal->vault_verifier);
  EXPECT_TRUE(verify_password(*journal->vault_verifier, executor_testing::test_password()));
  EXPECT_FALSE(verify_password(*journal->vault_verifier, SecretText("battery staple")));
}

// The folders of a root that a clean-up removes, the root itself among
// them, each with a mode of its own; "e" was empty before the run.
struct Folder {
  const char* path;  // below the root
  mode_t mode;
  const char* file;  // its file, nullptr: none
};
const Folder kFolders[] = {{"", 0751, nullptr},
                           {"a", 0750, "one.txt"},
                           {"a/b", 0705, "two.txt"},
                           {"c", 0755, "three.txt"},
                           {"e", 0711, nullptr}};

struct CleanUpKill {
  const char* name;
  int before_removal;  // killed just before this rmdir (1-based); 0: at the final save, after them all
};
const CleanUpKill kCleanUpKills[] = {
    {"before the first removal", 1}, {"before the second removal", 2}, {"before the fourth removal", 4},
    {"before the last removal", 5},  {"at the final save", 0},
};

[[noreturn]] void apply_and_die(ApplyJob& job, const std::filesystem::path& sessions, int before_removal) {
  FaultyFileSystem fs;
  fs_testing::kill_during_clean_up(fs, sessions, before_removal);
  (void)run_apply(job, fs);
  ::_exit(0);
}

// An apply killed during its clean-up of emptied folders, then the recovery
// of a start-up, then an undo: every folder is back with its own mode, also
// the one that was empty before, and every file at its place.
TEST(ApplyBody, AFolderRemovedByARunKilledDuringItsCleanUpComesBackWithItsMode) {
  for (const CleanUpKill& c : kCleanUpKills) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    AppState state = make_app_state(AppPaths{dir / "c", dir / "d", dir / "d/sessions", dir / "l"}, AppSettings{});
    const auto root = dir / "in";
    const auto sessions = state.paths->sessions_dir;
    std::vector<PlanItem> items;
    for (const Folder& folder : kFolders) {
      std::filesystem::create_directories(root / folder.path);
      if (folder.file == nullptr) continue;
      const auto source = dir.write("in/" + std::string(folder.path) + "/" + folder.file, folder.file);
      items.push_back(plan_item(source, dir / "out" / folder.file, std::string(folder.file).size()));
    }
    for (const Folder& folder : kFolders) ASSERT_EQ(::chmod((root / folder.path).c_str(), folder.mode), 0);
    AppSettings settings = plain_settings(FileOperation::kMove);
    settings.cleanup_empty_dirs = true;
    RecordingEventSink events;
    ApplyJob job{std::make_shared<const OrganizationPlan>(plan_of(std::move(items), {root.string()})), settings, state,
                 events};

    fs_testing::expect_killed_child([&] { apply_and_die(job, sessions, c.before_removal); });
    if (::testing::Test::HasFatalFailure()) return;

    recover_interrupted_journals(sessions);
    const auto metas = list_session_metas(sessions);
    ASSERT_EQ(metas.size(), 1u);
    ASSERT_TRUE(undo_worker(sessions, metas[0].id, std::nullopt, events).has_value());

    for (const Folder& folder : kFolders) {
      SCOPED_TRACE(folder.path);
      struct stat info {};
      ASSERT_EQ(::lstat((root / folder.path).c_str(), &info), 0);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      EXPECT_EQ(info.st_mode & 07777, folder.mode);
      if (folder.file != nullptr) {
        EXPECT_EQ(dir.read("in/" + std::string(folder.path) + "/" + folder.file), folder.file);
      }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  }
}

// A run ending by an exception during its clean-up keeps, in the journal it
// saves then, every folder it had begun to remove.
TEST(ApplyBody, ARunEndingByAnExceptionDuringItsCleanUpKeepsItsRemovedFolders) {
  ApplyFixture f;
  std::filesystem::create_directories(f.dir / "in/e");
  ASSERT_EQ(::chmod((f.dir / "in/e").c_str(), 0711), 0);
  FaultyFileSystem faulty;
  faulty.run_before(
      FsOp::kRmdir,
      [&](const FsCall& call) {
        if (call.path == f.dir / "in") throw std::runtime_error("the disk went away");
      },
      -1);
  AppSettings settings = plain_settings(FileOperation::kMove);
  settings.cleanup_empty_dirs = true;
  ApplyJob job{f.plan, settings, f.state, f.events};
  EXPECT_THROW(run_apply(job, faulty), std::runtime_error);
  const auto sessions = f.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  auto journal = load_session_journal(f.state.paths->sessions_dir, sessions[0].id);
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->entries.size(), 4u);
  ASSERT_FALSE(journal->removed_dirs.empty());
  EXPECT_EQ(journal->removed_dirs[0], (RemovedDir{(f.dir / "in/e").string(), 0711}));
}

}  // namespace
}  // namespace ordanex
