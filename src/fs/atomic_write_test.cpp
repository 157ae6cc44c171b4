#include "fs/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "fs/faulty_file_system.hpp"
#include "fs/read_file.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;
using fs_testing::os_code_of;
using fs_testing::path_of;
using testing::TempDir;

TEST(TempPathFor, ReplacesTheExtensionWithTmp) {
  struct Case {
    const char* target;
    const char* temp;
  };
  const Case kCases[] = {
      {"/c/settings.json", "/c/settings.tmp"},
      {"/c/abc", "/c/abc.tmp"},
      {"/c/archive.tar.gz", "/c/archive.tar.tmp"},
      {"/c/.hidden", "/c/.hidden.tmp"},
      {"/c/9f1c.json", "/c/9f1c.tmp"},
      {"relative/presets.json", "relative/presets.tmp"},
      // Never the target itself, or the target would be truncated in place.
      {"/c/a.tmp", "/c/a.tmp.tmp"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(temp_path_for(c.target), std::filesystem::path(c.temp)) << c.target;
  }
}

TEST(WriteFileAtomic, ReplacesTheContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto target = dir.write("settings.json", "old content");

  ASSERT_TRUE(write_file_atomic(target, "new"));

  EXPECT_EQ(dir.read("settings.json"), "new");
  EXPECT_EQ(listing(dir.path()), "settings.json");
}

TEST(WriteFileAtomic, CreatesAMissingFileWithOwnerOnlyAccess) {
  TempDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "presets.json", "[]"));
  EXPECT_EQ(dir.read("presets.json"), "[]");
  EXPECT_EQ(fs_testing::lstat_of(dir / "presets.json").st_mode & 0777, 0600u);
}

TEST(WriteFileAtomic, RecreatesAFolderDeletedWhileRunning) {
  TempDir dir;
  const auto folder = dir / "config" / "ordanex";
  ASSERT_TRUE(write_file_atomic(folder / "settings.json", "1"));
  std::filesystem::remove_all(dir / "config");

  ASSERT_TRUE(write_file_atomic(folder / "settings.json", "2"));

  EXPECT_EQ(dir.read("config/ordanex/settings.json"), "2");
  EXPECT_EQ(fs_testing::lstat_of(folder).st_mode & 0777, 0700u);
}

TEST(WriteFileAtomic, ReusesATemporaryFileLeftByAnEarlierFailure) {
  TempDir dir;
  dir.write("settings.tmp", "a much longer leftover from a failed write");
  ASSERT_TRUE(write_file_atomic(dir / "settings.json", "new"));
  EXPECT_EQ(dir.read("settings.json"), "new");
  EXPECT_EQ(listing(dir.path()), "settings.json");
}

TEST(WriteFileAtomic, WritesEverythingDespiteShortWrites) {
  TempDir dir;
  FaultyFileSystem fs;
  fs.limit_transfer_size(3);
  const std::string content(1000, 'x');
  ASSERT_TRUE(write_file_atomic(dir / "a.json", content, fs));
  EXPECT_EQ(dir.read("a.json"), content);
}

// Each failure names the path it concerns and leaves the old content where
// the step it hit says.
TEST(WriteFileAtomic, AFailingStepNamesItsPathAndKeepsTheOldTarget) {
  enum class Named { kParent, kTemp, kTarget };
  struct Case {
    const char* name;
    FsOp op;
    int error;
    Named named;
    const char* target_after;
    const char* temp_after;
  };
  const Case kCases[] = {
      {"creating the folder", FsOp::kMkdir, EIO, Named::kParent, "<missing>", "<missing>"},
      {"creating the temporary file", FsOp::kOpen, ENOSPC, Named::kTemp, "old", "<missing>"},
      {"writing, disk full", FsOp::kWrite, ENOSPC, Named::kTemp, "old", ""},
      {"flushing the file", FsOp::kFsync, EIO, Named::kTemp, "old", "new"},
      {"renaming", FsOp::kRename, EIO, Named::kTarget, "old", "new"},
      {"flushing the folder", FsOp::kSyncDir, EIO, Named::kParent, "new", "<missing>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto folder = dir / "cfg";
    const auto target = folder / "settings.json";
    if (c.op != FsOp::kMkdir) dir.write("cfg/settings.json", "old");
    FaultyFileSystem fs;
    fs.fail_nth(c.op, 1, c.error);

    auto written = write_file_atomic(target, "new", fs);

    ASSERT_FALSE(written);
    const std::filesystem::path expected_path = c.named == Named::kParent ? folder
                                                : c.named == Named::kTemp ? folder / "settings.tmp"
                                                                          : target;
    EXPECT_EQ(path_of(written.error()), expected_path);
    EXPECT_EQ(os_code_of(written.error()), c.error);
    EXPECT_EQ(dir.read("cfg/settings.json"), c.target_after);
    EXPECT_EQ(dir.read("cfg/settings.tmp"), c.temp_after);
  }
}

TEST(WriteFileAtomic, AFileSystemThatCannotSyncFoldersIsNoFailure) {
  TempDir dir;
  FaultyFileSystem fs;
  fs.fail_nth(FsOp::kSyncDir, 1, EINVAL);
  ASSERT_TRUE(write_file_atomic(dir / "a.json", "x", fs));
  EXPECT_EQ(dir.read("a.json"), "x");
}

// Writers of one target take turns in the shared temporary file: each read
// of the target sees one writer's whole content, and the last one stays.
// Writes are cut into small pieces so that writers would interleave inside
// the temporary file if they did not take turns.
TEST(WriteFileAtomic, ConcurrentWritersOfOneTargetNeverMixTheirContent) {
  TempDir dir;
  const auto target = dir / "journal.json";
  FaultyFileSystem fs;
  fs.limit_transfer_size(512);
  constexpr int kWriters = 8;
  constexpr int kRounds = 10;
  constexpr std::size_t kLength = 16 * 1024;
  auto content_of = [](int writer) { return std::string(kLength, static_cast<char>('a' + writer)); };
  ASSERT_TRUE(write_file_atomic(target, content_of(0), fs));

  std::vector<std::string> failures(kWriters + 1);
  std::vector<std::thread> threads;
  for (int writer = 0; writer < kWriters; ++writer) {
    threads.emplace_back([&, writer] {
      for (int round = 0; round < kRounds; ++round) {
        if (auto written = write_file_atomic(target, content_of(writer), fs); !written) {
          failures[writer] = format_app_error(written.error());
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < kWriters * kRounds; ++round) {
      auto read = read_file_bytes(target);
      if (!read) {
        failures[kWriters] = format_app_error(read.error());
      } else if (read->size() != kLength || read->find_first_not_of(read->front()) != std::string::npos) {
        failures[kWriters] = "a reader saw mixed content";
      }
    }
  });
  for (std::thread& thread : threads) thread.join();

  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  const std::string final_content = dir.read("journal.json");
  ASSERT_EQ(final_content.size(), kLength);
  EXPECT_EQ(final_content, content_of(final_content.front() - 'a'));
  EXPECT_EQ(listing(dir.path()), "journal.json");
}

}  // namespace
}  // namespace ordanex
