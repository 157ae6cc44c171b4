#include "executor/own_folder_guard.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "executor/execute_plan.hpp"
#include "executor/executor_test_support.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;
using executor_testing::plain_settings;
using executor_testing::plan_item;
using executor_testing::plan_of;
using testing::TempDir;

// Moves the files of `plan`, the empty folders cleaned up after, with
// `own` as the program's folders.
ExecutionOutcome move_and_clean_up(const OrganizationPlan& plan, const OwnFolders& own) {
  AppSettings settings = plain_settings(FileOperation::kMove);
  settings.cleanup_empty_dirs = true;
  ExecutionContext context;
  context.own_folders = &own;
  return execute_plan(plan, settings, context);
}

// A plan made before a setting changed, or one that places files inside
// the program's folders, moves nothing there nor out of there: those items
// fail with the reason, the others go, and the clean-up leaves the
// program's empty folders alone.
TEST(OwnFolderGuard, ItemsInOrIntoTheProgramsFoldersFailAndMoveNothing) {
  TempDir dir;
  const fs::path home = dir / "home";
  dir.write("home/app/settings.json", "{}");
  dir.write("home/notes.txt", "n");
  dir.write("home/report.txt", "r");
  dir.write("home/secret.txt", "s");
  dir.write("home/Vault/sealed.vault", "v");
  fs::create_directories(home / "app/empty-cache");
  OwnFolders own;
  own.add(home / "app");
  own.add(home / "Vault", true);

  const OrganizationPlan plan = plan_of(
      {plan_item(home / "app/settings.json", home / "Organized/Other/settings.json", 2),
       plan_item(home / "notes.txt", home / "app/Text/notes.txt", 1),
       plan_item(home / "Vault/sealed.vault", home / "Organized/Other/sealed.vault", 1),
       plan_item(home / "report.txt", home / "Organized/Text/report.txt", 1),
       plan_item(home / "secret.txt", home / "Vault/secret.txt", 1)},
      {home.string()});
  const ExecutionOutcome outcome = move_and_clean_up(plan, own);

  EXPECT_EQ(outcome.report.succeeded, 2u);
  ASSERT_EQ(outcome.report.failures.size(), 3u);
  const std::string inside_app = "' lies inside Ordanex's own folder '" + (home / "app").string() +
                                 "', where it keeps its own files: the file stays where it is";
  EXPECT_EQ(outcome.report.failures[0].message,
            "Invalid input: '" + (home / "app/settings.json").string() + inside_app);
  EXPECT_EQ(outcome.report.failures[1].message, "Invalid input: '" + (home / "app/Text/notes.txt").string() + inside_app);
  EXPECT_NE(outcome.report.failures[2].message.find("Ordanex's own folder '" + (home / "Vault").string()),
            std::string::npos);
  EXPECT_TRUE(fs::exists(home / "app/settings.json"));
  EXPECT_TRUE(fs::exists(home / "notes.txt"));
  EXPECT_FALSE(fs::exists(home / "app/Text"));
  EXPECT_TRUE(fs::exists(home / "Vault/sealed.vault"));
  EXPECT_TRUE(fs::exists(home / "Organized/Text/report.txt"));
  EXPECT_TRUE(fs::exists(home / "Vault/secret.txt"));
  EXPECT_TRUE(fs::exists(home / "app/empty-cache"));
  ASSERT_EQ(outcome.journal.entries.size(), 2u);
}

// The clean-up knows the program's folders by where they stand: a run of
// a root spelled through a link leaves their empty folders alone too.
TEST(OwnFolderGuard, TheCleanUpLeavesTheProgramsFoldersAloneWhateverTheSpelling) {
  TempDir dir;
  dir.write("real/home/notes.txt", "n");
  fs::create_directories(dir / "real/home/app/empty-cache");
  fs::create_directories(dir / "real/home/empty");
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  OwnFolders own;
  own.add(dir / "real/home/app");
  const fs::path home = dir / "link/home";

  const OrganizationPlan plan =
      plan_of({plan_item(home / "notes.txt", home / "Organized/Text/notes.txt", 1)}, {home.string()});
  const ExecutionOutcome outcome = move_and_clean_up(plan, own);

  EXPECT_EQ(outcome.report.succeeded, 1u);
  EXPECT_FALSE(fs::exists(dir / "real/home/empty")) << "the user's empty folder goes";
  EXPECT_TRUE(fs::exists(dir / "real/home/app/empty-cache"));
}

}  // namespace
}  // namespace ordanex
