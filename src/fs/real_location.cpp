#include "fs/real_location.hpp"

#include <vector>

namespace ordanex {

std::filesystem::path real_location(const std::filesystem::path& path, FileSystem& fs) {
  std::filesystem::path head = path;
  std::vector<std::filesystem::path> rest;  // the names that did not resolve, last first
  for (;;) {
    if (auto real = fs.realpath(head)) {
      std::filesystem::path out = std::move(*real);
      for (auto name = rest.rbegin(); name != rest.rend(); ++name) out /= *name;
      // Nothing after the resolved part exists, so none of it is a link:
      // its ".." can be settled as text.
      return out.lexically_normal();
    }
    std::filesystem::path parent = head.parent_path();
    if (parent.empty() || parent == head) return path.lexically_normal();
    if (!head.filename().empty()) rest.push_back(head.filename());
    head = std::move(parent);
  }
}

}  // namespace ordanex
