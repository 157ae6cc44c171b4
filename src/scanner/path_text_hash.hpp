#pragma once
// Hashing and comparing paths by their exact text.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace ordanex {

// Path keys compared as their exact text: maps keyed by the very paths the
// scan produced need no component-wise comparison, and text hashing is
// several times cheaper than hashing path components one by one.
struct PathTextHash {
  std::size_t operator()(const std::filesystem::path& p) const noexcept { return std::hash<std::string>{}(p.native()); }
};
struct PathTextEqual {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const noexcept {
    return a.native() == b.native();
  }
};

}  // namespace ordanex
