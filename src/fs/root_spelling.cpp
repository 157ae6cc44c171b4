#include "fs/root_spelling.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "fs/file_identity.hpp"

namespace ordanex {
namespace {

// No "." or ".." part and no doubled slash ("/a/b/" is plain).
bool is_plain(const std::filesystem::path& path) {
  return path.native().find("//") == std::string::npos &&
         std::none_of(path.begin(), path.end(),
                      [](const std::filesystem::path& part) { return part == "." || part == ".."; });
}

// "/a//b/./c/.." settles to "/a/b": the folder is named without a
// trailing slash.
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
  if (is_plain(absolute)) return absolute;
  auto folder = fs.stat(absolute);
  if (!folder) return absolute;
  std::filesystem::path plain = plain_form(absolute);
  // A plain form that is itself a link names the link, not the folder the
  // spelling reached through it ("tree-link/sub/.." or "tree-link//").
  if (auto there = fs.lstat(plain); there && !S_ISLNK(there->st_mode) && file_id_of(*there) == file_id_of(*folder)) {
    return plain;
  }
  auto real = fs.realpath(absolute);
  return real ? *real : absolute;
}

}  // namespace ordanex
