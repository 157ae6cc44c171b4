#include "fs/real_location.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "fs/faulty_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;

TEST(RealLocation, FollowsLinksInThePartThatExistsAndKeepsTheRest) {
  testing::TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  fs::create_directories(base / "tree/sub");
  fs::create_directory_symlink(base / "tree", base / "tree-link");
  fs::create_directory_symlink(base / "tree/sub", base / "sub-link");
  fs::create_directory_symlink("loop", base / "loop");
  struct Case {
    const char* name;
    fs::path path;
    fs::path expected;
  };
  const Case kCases[] = {
      {"an existing folder stays itself", base / "tree", base / "tree"},
      {"a link to a folder leads to it", base / "tree-link", base / "tree"},
      {"a folder not made yet below a link", base / "tree-link/Sorted", base / "tree/Sorted"},
      {"several missing folders below a link", base / "tree-link/a/b", base / "tree/a/b"},
      {"a trailing separator is dropped", base / "tree-link/a/", base / "tree/a"},
      {"a parent step after a link goes up from where the link points", base / "sub-link/../Sorted",
       base / "tree/Sorted"},
      {"a parent step after a missing folder is settled as text", base / "tree-link/new/../x", base / "tree/x"},
      {"a link that loops resolves no further", base / "loop/x", base / "loop/x"},
      {"nothing of it exists below the root folder", "/nowhere-at-all/x", "/nowhere-at-all/x"},
  };
  for (const Case& c : kCases) EXPECT_EQ(real_location(c.path, real_file_system()), c.expected) << c.name;
}

TEST(RealLocation, APathThatCannotBeResolvedIsSettledAsText) {
  FaultyFileSystem faulty;
  faulty.fail_matching(
      FsOp::kRealpath, [](const fs::path&) { return true; }, EACCES);
  EXPECT_EQ(real_location("/a/./b//c/../d", faulty), "/a/b/d");
  EXPECT_GT(faulty.calls(FsOp::kRealpath), 1) << "every leading part was tried";
}

}  // namespace
}  // namespace ordanex
