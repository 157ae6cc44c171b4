/*
 * Numbers colliding names and claims a free one: claim_free_name asks numbered_name for k = 1, 2,
 * … and checks each candidate against the folder's lower-cased set and the caller's occupied
 * check. It then records the winner in the set, so later claims in the same folder skip it.
 */
#include "deorganize/collision_names.hpp"

#include "base/text.hpp"

namespace ordanex {

std::string numbered_name(std::string_view name, std::uint64_t k) {
  // The extension follows the last point, unless that point opens the name.
  std::string_view stem = name;
  std::string_view suffix;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) {
    stem = name.substr(0, dot);
    suffix = name.substr(dot);
  }
  std::string numbered(stem);
  numbered += " (" + std::to_string(k) + ")";
  numbered += suffix;
  return numbered;
}

std::string claim_free_name(std::string_view name, TakenNames& taken,
                            const std::function<bool(std::string_view)>& occupied, bool try_plain) {
  if (try_plain) {
    std::string lower = to_lower(name);
    // Both checks are needed: the set catches names claimed earlier in any case, and occupied
    // catches names on disk that the set lacks.
    if (!taken.contains(lower) && !occupied(name)) {
      taken.insert(std::move(lower));
      return std::string(name);
    }
  }
  for (std::uint64_t k = 1;; ++k) {
    std::string candidate = numbered_name(name, k);
    std::string lower = to_lower(candidate);
    if (taken.contains(lower) || occupied(candidate)) continue;
    taken.insert(std::move(lower));
    return candidate;
  }
}

}  // namespace ordanex
