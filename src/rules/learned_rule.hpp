#pragma once
// A correction the user made, remembered: files with this extension in a
// folder of this name belong to this category.

#include <cstdint>
#include <optional>
#include <string>

namespace ordanex {

// Members are declared in the order of their JSON keys.
struct LearnedRule {
  std::string extension;                     // as the scan recorded it: lower case, no dot
  std::optional<std::string> parent_folder;  // folder name, case kept; none only for a path without parent
  std::string category_id;                   // as chosen; passes through category_def when applied
  std::uint32_t hits = 1;                    // corrections recorded; stops at its maximum
  bool operator==(const LearnedRule&) const = default;
};

}  // namespace ordanex
