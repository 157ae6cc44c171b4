#pragma once
// Numbered names for files that would collide in a folder: "report (1).pdf".

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace ordanex {

// `name` with " (k)" put before its last extension: report.pdf -> "report
// (1).pdf", archive.tar.gz -> "archive.tar (1).gz", README -> "README (1)",
// .gitignore -> ".gitignore (1)" (a leading point starts no extension).
// Pure.
std::string numbered_name(std::string_view name, std::uint64_t k);

// The names taken in one folder, lower-cased (full Unicode), so names that
// differ only by case collide.
using TakenNames = std::unordered_set<std::string>;

// The first of `name`, "name (1)", "name (2)", ... whose lower-cased form is
// not in `taken` and for which `occupied` (asked with the candidate) is
// false; the name itself is tried only when `try_plain`. Adds the chosen
// name's lower-cased form to `taken`. No upper bound on k.
std::string claim_free_name(std::string_view name, TakenNames& taken,
                            const std::function<bool(std::string_view)>& occupied, bool try_plain = true);

}  // namespace ordanex
