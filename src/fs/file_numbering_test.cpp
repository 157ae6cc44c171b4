#include "fs/file_numbering.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "fs/faulty_file_system.hpp"
#include "fs/forwarding_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

// A folder mounted from a network share: statfs under it tells the share's
// kind of file system.
class ShareMounted final : public ForwardingFileSystem {
 public:
  ShareMounted(FileSystem& base, std::filesystem::path folder, std::uint32_t type)
      : ForwardingFileSystem(base), folder_(std::move(folder)), type_(type) {}
  OsResult<struct statfs> statfs(const std::filesystem::path& path) override {
    auto info = ForwardingFileSystem::statfs(path);
    const auto [end, rest] = std::mismatch(folder_.begin(), folder_.end(), path.begin(), path.end());
    if (info && end == folder_.end()) info->f_type = static_cast<decltype(info->f_type)>(type_);
    return info;
  }

 private:
  std::filesystem::path folder_;
  std::uint32_t type_;
};

// A place on a stick whose folders an undo removed (or a run has not made
// yet) is still on the stick: asked of the nearest folder that stands.
TEST(FileNumbering, APlaceIsOnTheDiskOfTheNearestFolderAboveItThatStands) {
  testing::TempDir dir;
  const std::filesystem::path stick = dir / "stick";
  std::filesystem::create_directories(stick / "out");
  dir.write("home/photo.jpg", "photo");
  dir.write("stick/a-file", "not a folder");
  std::filesystem::create_directories(dir / "cifs/out");
  std::filesystem::create_directories(dir / "smb3/out");
  FaultyFileSystem stick_plugged;
  stick_plugged.number_anew_under(stick);
  // A share mounted without the server's inode numbers looks like one with
  // them: every share counts as a disk that numbers its files anew.
  ShareMounted cifs_mounted(stick_plugged, dir / "cifs", 0xFF534D42);
  ShareMounted fs(cifs_mounted, dir / "smb3", 0xFE534D42);
  const struct {
    std::string place;
    bool anew;
  } kCases[] = {
      {"stick/out/photo.jpg", true},
      {"stick/out/Images/2026/photo.jpg", true},
      {"stick/gone/photo.jpg", true},
      {"stick/a-file/photo.jpg", true},
      {"cifs/out/photo.jpg", true},
      {"cifs/out/Images/photo.jpg", true},
      {"smb3/out/photo.jpg", true},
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
