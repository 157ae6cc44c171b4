#include "fs/root_spelling.hpp"

#include <algorithm>
#include <system_error>

#include "fs/file_identity.hpp"

namespace ordanex {
namespace {

bool has_dots(const std::filesystem::path& path) {
  return std::any_of(path.begin(), path.end(),
                     [](const std::filesystem::path& part) { return part == "." || part == ".."; });
}

// "/a/b/." settles to "/a/b/": the folder is named without the slash.
std::filesystem::path plain_form(const std::filesystem::path& path) {
  std::filesystem::path plain = path.lexically_normal();
  if (!plain.has_filename() && plain.has_relative_path()) plain = plain.parent_path();
  return plain;
}

}  // namespace

std::filesystem::path root_spelling(const std::filesystem::path& root, FileSystem& fs) {
  std::filesystem::path absolute = root;
  if (root.is_relative() && !root.empty()) {
    std::error_code failed;
    std::filesystem::path here = std::filesystem::current_path(failed);
    if (failed) return root;
    absolute = here / root;
  }
  if (!has_dots(absolute)) return absolute;
  auto folder = fs.stat(absolute);
  if (!folder) return absolute;
  std::filesystem::path plain = plain_form(absolute);
  if (auto there = fs.stat(plain); there && file_id_of(*there) == file_id_of(*folder)) return plain;
  auto real = fs.realpath(absolute);
  return real ? *real : absolute;
}

}  // namespace ordanex
