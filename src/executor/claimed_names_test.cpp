// Runs onto a disk that refuses no-replace renames and links, where each
// file is placed by claiming its name with an empty file first: what such a
// claim leaves behind when another program wants the same name, when the
// run or its recovery is killed in the middle, and what becomes of the file
// an overwrite sets aside there.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "executor/execute_plan.hpp"
#include "executor/executor_test_support.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/clean_up_kill.hpp"
#include "testing/exfat_disk.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/no_link_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using executor_testing::plain_settings;
using executor_testing::plan_item;
using executor_testing::plan_of;
using fs_testing::listing;

bool is_backup(const std::filesystem::path& path) { return path.filename().string().find(".replaced-") != std::string::npos; }

bool holds_backup(const std::filesystem::path& folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (is_backup(entry.path())) return true;
  }
  return false;
}

// The empty regular files under `folder`, as paths relative to it.
std::vector<std::string> empty_files(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.file_size() == 0) {
      found.push_back(entry.path().lexically_relative(folder).string());
    }
  }
  return found;
}

// Runs `body` in a child process that a rule of it kills by SIGKILL.
void run_killed(const std::function<void()>& body) {
  fs_testing::expect_killed_child([&] {
    body();
    ::_exit(0);
  });
}

void die(const FsCall&) { ::kill(::getpid(), SIGKILL); }

// A run of `plan` with its journal kept in `sessions`, as the apply worker does.
ExecutionOutcome run_with_journal(const OrganizationPlan& plan, const AppSettings& settings,
                                  const std::filesystem::path& sessions, FileSystem& fs) {
  JournalCheckpoint checkpoint(sessions, fs);
  ExecutionContext context;
  context.fs = &fs;
  keep_journal_with(context, checkpoint);
  auto outcome = execute_plan(plan, settings, context);
  (void)checkpoint.finish(outcome.journal);
  return outcome;
}

// The recovery puts back the file an overwrite set aside when the run was
// killed before its own file came: the name it claims for that is noted
// first, so a recovery killed in its turn leaves the next one its
// placeholder to remove, not an empty file with the user's name over the
// set-aside photo for good; and a recovery killed once that file is back,
// an empty one, leaves it to the next, which keeps it: the file the run
// would have put there still stands where it was, but the set-aside file
// left its backup name for that name.
void the_recoverys_own_claim_is_noted(const testing::TempDir& stick, bool real) {
  const struct {
    const char* name;
    const char* replaced;  // what the file the run sets aside holds
    bool back;             // the recovery killed once it was back, else just before
  } kCases[] = {
      {"killed before the set-aside file is back", "the photo it replaces", false},
      {"killed once the set-aside file is back, an empty one", "", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(stick / "in");
    std::filesystem::remove_all(stick / "out");
    const testing::TempDir home;
    const auto sessions = home / "sessions";
    const auto source = stick.write("in/photo.jpg", "the new photo");
    const auto destination = stick.write("out/photo.jpg", c.replaced);
    const OrganizationPlan plan = plan_of({plan_item(source, destination, 13)}, {(stick / "in").string()});
    // The disk: a real exFAT stick refuses no-replace renames and links, and
    // numbers its files anew, itself.
    const auto placing = [&](FaultyFileSystem& disk, const std::function<void(FileSystem&)>& body) {
      if (!real) disk.number_anew_under(stick.path());
      testing::NoLinkFileSystem no_link(EPERM, disk);
      body(real ? static_cast<FileSystem&>(disk) : no_link);
    };

    // Killed once the photo there was set aside, before the new one's name was claimed.
    run_killed([&] {
      FaultyFileSystem disk;
      disk.add_rule({.op = FsOp::kLstat,
                     .matches = [&](const FsCall& call) {
                       return call.path == destination && holds_backup(stick / "out");
                     },
                     .before = die});
      placing(disk, [&](FileSystem& fs) {
        (void)run_with_journal(plan, plain_settings(FileOperation::kMove, ConflictPolicy::kOverwrite), sessions,
                               fs);
      });
    });
    ASSERT_TRUE(holds_backup(stick / "out"));
    run_killed([&] {
      FaultyFileSystem disk;
      if (c.back) {
        // At its first call once the set-aside file has its name back.
        for (int op = 0; op <= static_cast<int>(FsOp::kStatfs); ++op) {
          disk.add_rule({.op = static_cast<FsOp>(op),
                         .matches = [&](const FsCall&) {
                           return !holds_backup(stick / "out") && std::filesystem::exists(destination);
                         },
                         .before = die});
        }
      } else {
        disk.add_rule({.op = FsOp::kRename,
                       .matches = [](const FsCall& call) {
                         return is_backup(call.path) && std::filesystem::exists(call.second_path);
                       },
                       .before = die});
      }
      placing(disk, [&](FileSystem& fs) { recover_interrupted_journals(sessions, fs); });
    });
    FaultyFileSystem disk;
    placing(disk, [&](FileSystem& fs) { recover_interrupted_journals(sessions, fs); });

    EXPECT_EQ(listing(stick / "out"), "photo.jpg");
    EXPECT_EQ(stick.read("out/photo.jpg"), c.replaced);
    EXPECT_EQ(stick.read("in/photo.jpg"), "the new photo");
    EXPECT_TRUE(list_session_metas(sessions).empty());
  }
}

// Another program wants the names the run places (cp -n, "save as new"):
// where it makes its file first, the run's claim loses the name, the item
// fails as taken and its file stays untouched; where it only looks (and
// the disk, a FUSE mount, renumbers the run's placeholder in the meantime),
// the run still knows its placeholder by its place, size and time and
// places its file. No empty file with a user's file name stays.
void a_claim_that_loses_its_name_leaves_nothing() {
  testing::TempDir dir;
  const auto stick = dir / "stick";
  std::vector<PlanItem> items;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    items.push_back(plan_item(dir.write("stick/in/" + name, "file " + std::to_string(i)), stick / "out" / name, 6));
  }
  std::filesystem::create_directories(stick / "out");
  FaultyFileSystem disk;
  disk.number_anew_under(stick);
  const auto wins = [&](const std::filesystem::path& path) { return path.filename().string() < "f3"; };
  const auto theirs = [&](const std::filesystem::path& path) {
    dir.write(path.lexically_relative(dir.path()).string(), "theirs");
  };
  // Before the run's claim: the other program makes its file first.
  disk.add_rule({.op = FsOp::kOpen,
                 .times = -1,
                 .matches = [&](const FsCall& call) { return call.path.parent_path() == stick / "out" && wins(call.path); },
                 .before = [&](const FsCall& call) { theirs(call.path); }});
  // After the run's claim: the other program finds the name taken, and its
  // look drops the cache.
  disk.add_rule({.op = FsOp::kLstat,
                 .times = -1,
                 .matches = [&](const FsCall& call) {
                   std::error_code ignored;
                   return call.path.parent_path() == stick / "out" && !wins(call.path) &&
                          std::filesystem::is_regular_file(call.path, ignored) &&
                          std::filesystem::file_size(call.path, ignored) == 0;
                 },
                 .before = [&](const FsCall&) { disk.drop_cache(); }});
  testing::NoLinkFileSystem fs(EPERM, disk);

  const auto outcome = run_with_journal(plan_of(items, {(stick / "in").string()}),
                                        plain_settings(FileOperation::kMove), dir / "sessions", fs);

  EXPECT_EQ(outcome.report.succeeded, 3u);
  ASSERT_EQ(outcome.report.failures.size(), 3u);
  for (const OperationFailure& failure : outcome.report.failures) {
    EXPECT_EQ(failure.message, "Invalid input: Destination already exists: " + failure.destination_path);
  }
  for (int i = 0; i < 6; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    SCOPED_TRACE(name);
    if (i < 3) {
      EXPECT_EQ(dir.read("stick/out/" + name), "theirs");
      EXPECT_EQ(dir.read("stick/in/" + name), "file " + std::to_string(i));
    } else {
      EXPECT_EQ(dir.read("stick/out/" + name), "file " + std::to_string(i));
      EXPECT_FALSE(std::filesystem::exists(stick / "in" / name));
    }
  }
  EXPECT_EQ(empty_files(stick), std::vector<std::string>{});
}

TEST(ClaimedNames, PlacingByClaimLeavesNoEmptyFileAndStrandsNoFile) {
  const struct {
    const char* name;
    std::function<void()> check;
  } kRows[] = {
      {"the recovery's own claim is noted",
       [] {
         const testing::TempDir stick;
         the_recoverys_own_claim_is_noted(stick, false);
       }},
      {"a claim that loses its name leaves nothing", a_claim_that_loses_its_name_leaves_nothing},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    row.check();
  }
}

// The recovery's own claim on a real exFAT image mounted through FUSE.
TEST(ClaimedNames, OnAnExfatStickTheRecoverysOwnClaimIsNoted) {
  testing::ExfatDisk stick;
  if (!stick.mounted()) GTEST_SKIP() << stick.why_not();
  the_recoverys_own_claim_is_noted(stick.dir(), true);
}

}  // namespace
}  // namespace ordanex
