#include "fs/faulty_file_system.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <span>
#include <string_view>
#include <vector>

#include "fs/file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using testing::TempDir;

// The errno of each of `count` stats of `path` (0 for success).
std::vector<int> stat_outcomes(FileSystem& fs, const std::filesystem::path& path, int count) {
  std::vector<int> outcomes;
  for (int i = 0; i < count; ++i) {
    auto info = fs.stat(path);
    outcomes.push_back(info ? 0 : info.error());
  }
  return outcomes;
}

TEST(FaultyFileSystem, FailsOnlyTheNthCallOfTheChosenOperation) {
  TempDir dir;
  const auto path = dir.write("a", "x");
  FaultyFileSystem fs;
  fs.fail_nth(FsOp::kStat, 2, EIO);

  EXPECT_TRUE(fs.lstat(path));
  EXPECT_EQ(stat_outcomes(fs, path, 3), (std::vector<int>{0, EIO, 0}));
  EXPECT_EQ(fs.calls(FsOp::kStat), 3);
  EXPECT_EQ(fs.calls(FsOp::kLstat), 1);
}

TEST(FaultyFileSystem, PathRulesReachCallsOnDescriptorsOpenedThroughIt) {
  TempDir dir;
  FaultyFileSystem fs;
  fs.fail_matching(
      FsOp::kWrite, [](const auto& path) { return path.filename() == "full"; }, ENOSPC);
  const std::string_view bytes = "data";

  auto full = fs.open(dir / "full", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  auto roomy = fs.open(dir / "roomy", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_TRUE(full && roomy);
  auto to_full = fs.write(full->get(), std::as_bytes(std::span(bytes)));
  auto to_roomy = fs.write(roomy->get(), std::as_bytes(std::span(bytes)));

  EXPECT_EQ(to_full, std::unexpected(ENOSPC));
  EXPECT_EQ(to_roomy, 4u);
}

TEST(FaultyFileSystem, HooksRunBeforeTheCallAndRulesEndWithClear) {
  TempDir dir;
  const auto path = dir / "late";
  FaultyFileSystem fs;
  int runs = 0;
  fs.run_before(FsOp::kStat, [&](const FsCall& call) {
    ++runs;
    dir.write(call.path.filename().string(), "appeared");
  });
  fs.limit_transfer_size(2);

  EXPECT_EQ(stat_outcomes(fs, path, 2), (std::vector<int>{0, 0}));
  EXPECT_EQ(runs, 1);
  auto fd = fs.open(path, O_WRONLY | O_CLOEXEC);
  ASSERT_TRUE(fd);
  const std::string_view bytes = "abcdef";
  EXPECT_EQ(fs.write(fd->get(), std::as_bytes(std::span(bytes))), 2u);

  fs.clear();
  EXPECT_EQ(fs.write(fd->get(), std::as_bytes(std::span(bytes))), 6u);
  EXPECT_EQ(fs.calls(FsOp::kWrite), 1);
}

// As exFAT through FUSE: numbers from 2 in the order files are looked up,
// the same device, the same numbers handed again after a replug (so a
// recorded number names another file), and a new number after a cache drop.
TEST(FaultyFileSystem, ADiskNumberingAnewHandsNumbersInLookupOrderAgainAtEachMount) {
  TempDir dir;
  const auto a = dir.write("stick/a", "a");
  const auto b = dir.write("stick/b", "b");
  const auto home = dir.write("home/c", "c");
  FaultyFileSystem fs;
  fs.number_anew_under(dir / "stick");
  const auto ino = [&](const std::filesystem::path& path) { return fs.lstat(path).value().st_ino; };

  EXPECT_EQ(ino(a), 2u);
  EXPECT_EQ(ino(b), 3u);
  EXPECT_EQ(ino(a), 2u);
  EXPECT_EQ(fs.stat(b).value().st_ino, 3u);
  EXPECT_EQ(ino(home), real_file_system().lstat(home).value().st_ino);
  EXPECT_EQ(fs.lstat(a)->st_dev, fs.lstat(home)->st_dev);
  auto opened = fs.open(b, O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(opened);
  EXPECT_EQ(fs.fstat(opened->get())->st_ino, 3u);

  fs.replug();
  EXPECT_EQ(ino(b), 2u);  // a's number before the replug
  EXPECT_EQ(ino(a), 3u);
  EXPECT_EQ(fs.lstat_born(a)->info.st_ino, 3u);
  EXPECT_FALSE(fs.lstat_born(a)->born_ns);

  fs.drop_cache();
  EXPECT_EQ(ino(a), 4u);
  EXPECT_EQ(ino(b), 5u);

  // A file made there is numbered as it is made; a removed file's real
  // inode handed to a new file brings no number with it.
  auto made = fs.open(dir / "stick/new", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_TRUE(made);
  EXPECT_EQ(ino(b), 5u);
  EXPECT_EQ(ino(dir / "stick/new"), 6u);
  ASSERT_TRUE(fs.unlink(a));
  dir.write("stick/again", "again");
  EXPECT_EQ(ino(dir / "stick/again"), 7u);
}

}  // namespace
}  // namespace ordanex
