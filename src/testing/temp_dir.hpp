#pragma once
// A fresh folder for one test, removed with everything in it afterwards.

#include <filesystem>
#include <string_view>

namespace ordanex::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // Writes `content` to `relative` (creating parent folders) and gives its path.
  std::filesystem::path write(std::string_view relative, std::string_view content) const;
  // The whole content of `relative`, or "<missing>" when it does not exist.
  std::string read(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace ordanex::testing
