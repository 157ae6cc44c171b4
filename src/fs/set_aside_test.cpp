/*
 * Tests set_aside_file. It moves a store file aside under an ".invalid" name and numbers later
 * copies, so none replaces an earlier one. It gives back the new path. When neither renaming nor
 * linking works through the file-system seam, it fails with the OS error and leaves the file where
 * it was.
 */
#include "fs/set_aside.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "fs/faulty_file_system.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;
using testing::TempDir;

// Every unreadable version the user had is kept: a second set-aside never
// replaces the first.
TEST(SetAsideFile, KeepsEveryEarlierCopyUnderANumberedName) {
  TempDir dir;
  const auto path = dir / "presets.json";
  for (const char* content : {"first", "second", "third"}) {
    dir.write("presets.json", content);
    // Each call moves presets.json away, so the next round writes a fresh file at the same name.
    ASSERT_TRUE(set_aside_file(path));
  }
  EXPECT_EQ(listing(dir.path()), "presets.invalid.1.json,presets.invalid.2.json,presets.invalid.json");
  EXPECT_EQ(dir.read("presets.invalid.json"), "first");
  EXPECT_EQ(dir.read("presets.invalid.1.json"), "second");
  EXPECT_EQ(dir.read("presets.invalid.2.json"), "third");
}

TEST(SetAsideFile, GivesTheNewNameAndFailsWithoutMovingWhenItCannot) {
  TempDir dir;
  const auto path = dir.write("settings.json", "x");
  auto moved = set_aside_file(path);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, dir / "settings.invalid.json");

  dir.write("settings.json", "y");
  FaultyFileSystem fs;
  // Both ways of moving the file are refused, so no route can succeed, and the OS error code must
  // come through unchanged.
  fs.fail_matching(
      FsOp::kRename, [](const std::filesystem::path&) { return true; }, EIO);
  fs.fail_matching(
      FsOp::kLink, [](const std::filesystem::path&) { return true; }, EIO);
  auto failed = set_aside_file(path, fs);
  ASSERT_FALSE(failed);
  EXPECT_EQ(fs_testing::os_code_of(failed.error()), EIO);
  EXPECT_EQ(dir.read("settings.json"), "y");
}

}  // namespace
}  // namespace ordanex
