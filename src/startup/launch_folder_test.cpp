/*
 * Tests find_launch_folder against a real folder tree in a temporary folder. A table of argument
 * lists is checked against the expected first qualifying argument, and a relative-path case runs
 * after switching the current folder. Both tests use the default folder check, so links and
 * missing targets are resolved by the system's stat.
 */
#include "startup/launch_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;

// A folder tree for the cases: "photos" and "music" folders, "notes.txt" a
// file, "link" a symbolic link to "photos", "dangling" a link to nothing.
class LaunchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "photos");
    fs::create_directories(dir_ / "music");
    dir_.write("notes.txt", "x");
    // The link points at an existing folder, so stat follows it and the argument counts; the
    // dangling link below makes stat fail, so it never counts.
    fs::create_directory_symlink(dir_ / "photos", dir_ / "link");
    fs::create_symlink(dir_ / "missing", dir_ / "dangling");
  }
  std::string at(const char* name) const { return (dir_ / name).string(); }
  testing::TempDir dir_;
};

TEST_F(LaunchFolderTest, TakesTheFirstQualifyingArgumentVerbatim) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> expected;
  };
  // argv[0] names a file, so it never qualifies and each case's result comes from the later
  // arguments alone.
  const std::string program = at("notes.txt");  // argv[0] names a file
  const Case cases[] = {
      {"no arguments", {program}, std::nullopt},
      {"only options", {program, "--automation", "-v"}, std::nullopt},
      {"an option that ends in a folder path", {program, "-" + at("photos")}, std::nullopt},
      {"an empty argument", {program, ""}, std::nullopt},
      {"a lone hyphen", {program, "-"}, std::nullopt},
      {"a file, then a folder", {program, at("notes.txt"), at("music")}, at("music")},
      {"a missing folder, then a folder", {program, at("nothing"), at("music")}, at("music")},
      {"two folders: the first counts", {program, at("photos"), at("music")}, at("photos")},
      {"options around a folder", {program, "--automation", at("music"), "-x"}, at("music")},
      {"a trailing separator is kept", {program, at("photos") + "/"}, at("photos") + "/"},
      {"a link to a folder counts, as written", {program, at("link")}, at("link")},
      {"a dangling link does not", {program, at("dangling")}, std::nullopt},
      {"a name that is not UTF-8 is skipped", {program, at("photos") + "\xff", at("music")}, at("music")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_launch_folder(c.arguments), c.expected) << c.name;
  }
}

TEST_F(LaunchFolderTest, ARelativeFolderIsTestedAgainstTheCurrentFolderAndKeptRelative) {
  const fs::path before = fs::current_path();
  // The test moves into the tree so the relative names resolve there, and moves back before
  // checking; "./photos/" comes first, so "music" is never reached.
  fs::current_path(dir_.path());
  const std::vector<std::string> arguments{"ordanex", "./photos/", "music"};
  const std::optional<std::string> found = find_launch_folder(arguments);
  fs::current_path(before);
  EXPECT_EQ(found, "./photos/");
}

}  // namespace
}  // namespace ordanex
