#include "fs/set_aside.hpp"

#include <cerrno>
#include <string>

#include "fs/noreplace_rename.hpp"

namespace ordanex {

Result<std::filesystem::path> set_aside_file(const std::filesystem::path& path, FileSystem& fs) {
  const std::string stem = path.stem().string();
  const std::string extension = path.extension().string();
  constexpr int kMaxNumber = 99;
  for (int number = 0; number <= kMaxNumber; ++number) {
    const std::string name =
        number == 0 ? stem + ".invalid" + extension : stem + ".invalid." + std::to_string(number) + extension;
    const std::filesystem::path to = path.parent_path() / name;
    auto moved = rename_noreplace_os(path, to, fs, nullptr);  // no run's record follows a data file
    if (moved) return to;
    if (moved.error() != EEXIST) return fail(rename_error(path, to, moved.error(), fs));
  }
  return fail(error_from_errno(path, EEXIST));
}

}  // namespace ordanex
