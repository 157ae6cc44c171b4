/*
 * Runs the folder helpers on a real temporary folder, and through FaultyFileSystem where a race or
 * an I/O error has to be staged.
 */
#include "fs/folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "fs/faulty_file_system.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::os_code_of;
using fs_testing::path_of;
using testing::TempDir;

TEST(CreateDirAll, CreatesEveryMissingAncestor) {
  TempDir dir;
  const auto deep = dir / "a" / "b" / "c";
  ASSERT_TRUE(create_dir_all(deep, 0755));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  ASSERT_TRUE(create_dir_all(deep, 0755)) << "an existing folder is success";
}

TEST(CreateDirAll, AFolderMadeBySomeoneElseMeanwhileIsSuccess) {
  TempDir dir;
  const auto target = dir / "a" / "b";
  FaultyFileSystem fs;
  // The hook fires before the first mkdir of "a/b", so that call meets EEXIST and the stat check
  // turns it into success.
  fs.run_before(FsOp::kMkdir, [&](const FsCall&) { std::filesystem::create_directories(target); });
  ASSERT_TRUE(create_dir_all(target, 0700, fs));
  EXPECT_TRUE(std::filesystem::is_directory(target));
}

TEST(CreateDirAll, AFileInTheWayIsAnError) {
  TempDir dir;
  dir.write("a", "a file");
  struct Case {
    const char* relative;
    int error;
  };
  // "a" is the file itself: mkdir gives EEXIST, then stat finds no folder, so ENOTDIR. For "a/b",
  // mkdir fails with ENOTDIR from the kernel and that error is passed on unchanged.
  const Case kCases[] = {{"a", ENOTDIR}, {"a/b", ENOTDIR}};
  for (const Case& c : kCases) {
    auto made = create_dir_all(dir / c.relative, 0700);
    ASSERT_FALSE(made) << c.relative;
    EXPECT_EQ(path_of(made.error()), dir / c.relative);
    EXPECT_EQ(os_code_of(made.error()), c.error) << c.relative;
  }
  EXPECT_EQ(dir.read("a"), "a file");
}

TEST(RemoveDirIfEmpty, RemovesOnlyAnEmptyFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "empty");
  dir.write("full/keep.txt", "x");

  EXPECT_EQ(remove_dir_if_empty(dir / "empty"), true);
  EXPECT_EQ(remove_dir_if_empty(dir / "full"), false);
  // rmdir's ENOENT counts as already gone, so the answer is false, not an error.
  EXPECT_EQ(remove_dir_if_empty(dir / "missing"), false);

  EXPECT_FALSE(std::filesystem::exists(dir / "empty"));
  EXPECT_EQ(dir.read("full/keep.txt"), "x");
}

TEST(RemoveDirIfEmpty, NeverFollowsALink) {
  TempDir dir;
  std::filesystem::create_directory(dir / "target");
  std::filesystem::create_directory_symlink(dir / "target", dir / "link");

  // rmdir does not follow the link and answers ENOTDIR, which is not one of the errnos mapped to
  // false.
  auto removed = remove_dir_if_empty(dir / "link");

  ASSERT_FALSE(removed);
  EXPECT_EQ(os_code_of(removed.error()), ENOTDIR);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "target"));
}

TEST(PathExists, TellsWhetherAnythingStandsThere) {
  TempDir dir;
  dir.write("file", "");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  struct Case {
    const char* relative;
    bool exists;
  };
  // lstat describes the dangling link itself; "file/below" gives ENOTDIR, which counts as nothing.
  const Case kCases[] = {{"file", true}, {"dangling", true}, {"missing", false}, {"file/below", false}};
  for (const Case& c : kCases) {
    EXPECT_EQ(path_exists(dir / c.relative), c.exists) << c.relative;
  }

  FaultyFileSystem fs;
  // EIO on the first lstat is neither ENOENT nor ENOTDIR, so it must come back as an error.
  fs.fail_nth(FsOp::kLstat, 1, EIO);
  auto failed = path_exists(dir / "file", fs);
  ASSERT_FALSE(failed);
  EXPECT_EQ(os_code_of(failed.error()), EIO);
}

}  // namespace
}  // namespace ordanex
