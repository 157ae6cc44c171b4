/*
 * Checks that lock_store serialises load-change-save cycles on one counter store, both across
 * forked processes and across threads. It also checks the in-process fallback when the lock file
 * is a symbolic link or flock fails, and that only the store's own leftover temporary files are
 * removed. Each check counts increments, so any lost update leaves the final number short.
 */
#include "fs/store_lock.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "fs/atomic_write.hpp"
#include "fs/faulty_file_system.hpp"
#include "fs/read_file.hpp"
#include "fs/test_children.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using testing::TempDir;

// One load, change and save of a counter store under its lock; gives
// false when a step fails.
bool increment(const std::filesystem::path& store, FileSystem& fs = real_file_system()) {
  const StoreLock lock = lock_store(store, fs);
  auto text = read_file_text(store, fs);
  // A missing store reads as zero, so the first increment writes "1".
  const int count = text ? std::stoi(*text) : 0;
  return write_file_atomic(store, std::to_string(count + 1), fs).has_value();
}

TEST(StoreLock, UpdatesFromSeveralProcessesAreNeverLost) {
  TempDir dir;
  const auto store = dir / "data" / "counter.json";
  constexpr int kProcesses = 4;
  constexpr int kRounds = 60;

  // Children block on a gate that wait() opens, so all four start incrementing together.
  fs_testing::TestChildren children(kProcesses, [&](int) {
    for (int round = 0; round < kRounds; ++round) {
      if (!increment(store)) return 1;
    }
    return 0;
  });

  EXPECT_EQ(children.wait(), std::vector<int>(kProcesses, 0));
  // 4 processes times 60 rounds gives exactly 240 only if no update was lost.
  EXPECT_EQ(dir.read("data/counter.json"), std::to_string(kProcesses * kRounds));
  // Only the store and its lock file remain, so the atomic writes left no temporary files behind.
  EXPECT_EQ(fs_testing::listing(dir / "data"), "counter.json,counter.json.lock");
  EXPECT_EQ(fs_testing::lstat_of(dir / "data/counter.json.lock").st_mode & 0777, 0600u);
}

TEST(StoreLock, UpdatesFromSeveralThreadsAreNeverLost) {
  TempDir dir;
  const auto store = dir / "counter.json";
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) ASSERT_TRUE(increment(store));
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(dir.read("counter.json"), std::to_string(kThreads * kRounds));
}

// Without a usable lock file the store is still updated, and this process's
// threads still take turns; the user learns why from the log.
TEST(StoreLock, FallsBackToThisProcessWhenTheLockFileCannotBeUsed) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&, FaultyFileSystem&)> prepare;
    const char* error;
  };
  const Case kCases[] = {
      {"the lock file is a link, never followed",
       [](const TempDir& dir, FaultyFileSystem&) {
         std::filesystem::create_symlink(dir / "elsewhere", dir / "counter.json.lock");
       },
       "Too many levels of symbolic links (os error 40)"},
      {"the file system refuses locks",
       [](const TempDir&, FaultyFileSystem& fs) { fs.fail_nth(FsOp::kFlock, 1, ENOLCK); },
       "No locks available (os error 37)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FaultyFileSystem fs;
    c.prepare(dir, fs);
    log::ScopedCapture logs;
    {
      // The braces release this lock before the threads start, so they are not blocked by it.
      const StoreLock lock = lock_store(dir / "counter.json", fs);
      EXPECT_FALSE(lock.across_processes());
    }
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 3; ++thread) {
      threads.emplace_back([&] {
        for (int round = 0; round < 20; ++round) ASSERT_TRUE(increment(dir / "counter.json", fs));
      });
    }
    for (std::thread& thread : threads) thread.join();

    // 3 threads times 20 rounds; reaching 60 shows the in-process fallback still made them take
    // turns.
    EXPECT_EQ(dir.read("counter.json"), "60");
    // The link's target was never created, so opening the lock file did not follow the link.
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
    const auto warned = logs.with_message("store lock unavailable, locking this process only");
    ASSERT_FALSE(warned.empty());
    // warned[0] comes from the lock taken above, the first lock_store call since the capture
    // began.
    EXPECT_EQ(warned[0].field_value("path"), (dir / "counter.json.lock").string());
    EXPECT_EQ(warned[0].field_value("error"), c.error);
  }
}

// A writer killed between creating its temporary file and renaming it
// leaves the file behind; the next holder of the store's lock removes such
// leftovers of that store, and nothing else.
TEST(StoreLock, RemovesTheLeftoverTemporaryFilesOfItsStoreOnly) {
  TempDir dir;
  const auto store = dir / "settings.json";
  // A store of a long name, whose temporary names are cut short to fit.
  const auto long_store = dir / (std::string(240, 'n') + std::string(5, 'x') + ".json");
  // The store's name is 240 + 5 + 5 = 250 characters, and its temporary name is required to come
  // out at 255.
  ASSERT_EQ(unique_temp_path_for(long_store).filename().string().size(), 255u);
  const std::string long_leftover = unique_temp_path_for(long_store).filename().string();
  // Of these eight names, three are leftovers of the two stores: the lowercase-hex one, the name
  // unique_temp_path_for gives for settings.json, and long_leftover. Names with uppercase hex,
  // only 11 digits, another suffix or another store's name must survive.
  for (const std::string& name :
       {std::string(".settings.json.0123456789ab.tmp"), unique_temp_path_for(store).filename().string(),
        std::string("settings.tmp"), std::string(".settings.json.0123456789AB.tmp"),
        std::string(".settings.json.bak"), std::string(".presets.json.0123456789ab.tmp"),
        std::string(".settings.json.0123456789a.tmp"), long_leftover}) {
    dir.write(name, "x");
  }
  log::ScopedCapture logs;
  { const StoreLock lock = lock_store(store); }
  { const StoreLock lock = lock_store(long_store); }

  EXPECT_EQ(fs_testing::listing(dir.path()),
            ".presets.json.0123456789ab.tmp,.settings.json.0123456789AB.tmp,.settings.json.0123456789a.tmp,"
            ".settings.json.bak," +
                long_store.filename().string() + ".lock,settings.json.lock,settings.tmp");
  const auto removed = logs.with_message("removed leftover temporary files");
  ASSERT_EQ(removed.size(), 2u);
  // Two leftovers of settings.json went with the first lock, and one of the long store went with
  // the second.
  EXPECT_EQ(removed[0].field_value("count"), "2");
  EXPECT_EQ(removed[1].field_value("count"), "1");
}

}  // namespace
}  // namespace ordanex
