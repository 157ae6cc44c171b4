#include "fs/file_numbering.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fs/faulty_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

// A place on a stick whose folders an undo removed (or a run has not made
// yet) is still on the stick: asked of the nearest folder that stands.
TEST(FileNumbering, APlaceIsOnTheDiskOfTheNearestFolderAboveItThatStands) {
  testing::TempDir dir;
  const std::filesystem::path stick = dir / "stick";
  std::filesystem::create_directories(stick / "out");
  dir.write("home/photo.jpg", "photo");
  dir.write("stick/a-file", "not a folder");
  FaultyFileSystem fs;
  fs.number_anew_under(stick);
  const struct {
    std::string place;
    bool anew;
  } kCases[] = {
      {"stick/out/photo.jpg", true},
      {"stick/out/Images/2026/photo.jpg", true},
      {"stick/gone/photo.jpg", true},
      {"stick/a-file/photo.jpg", true},
      {"home/photo.jpg", false},
      {"home/Images/photo.jpg", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.place);
    EXPECT_EQ(numbers_files_anew(dir / c.place, fs), c.anew);
  }
  EXPECT_FALSE(numbers_files_anew("stick/out/photo.jpg", fs));  // not absolute
}

}  // namespace
}  // namespace ordanex
