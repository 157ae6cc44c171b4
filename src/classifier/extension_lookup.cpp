/*
 * Answers two questions about a recorded extension by binary search over compile-time tables:
 * which category row it has, and whether it is listed as text. Keys outside 1 to 13 characters are
 * rejected before any search, and the static_asserts stop the build unless both tables are
 * strictly ascending.
 */
#include "classifier/extension_lookup.hpp"

#include <algorithm>

#include "classifier/extension_data.hpp"

namespace ordanex {
namespace {

using extension_data::kExtensions;
using extension_data::kTextExtensions;

// No key is shorter or longer: anything else fails before the search.
constexpr std::size_t kMinKeyLength = 1;
constexpr std::size_t kMaxKeyLength = 13;

// Sorted and free of repeats, which the binary searches below rely on.
constexpr bool strictly_ascending(const auto& keys, auto key_of) {
  // Testing !(a < b) on each pair of neighbours catches a repeat as well as a descent, so
  // "jpg","jpg" and "zip","jpg" both fail.
  return std::ranges::adjacent_find(keys, [&](const auto& a, const auto& b) { return !(key_of(a) < key_of(b)); }) ==
         keys.end();
}
static_assert(strictly_ascending(kExtensions, [](const auto& entry) { return entry.key; }));
static_assert(strictly_ascending(kTextExtensions, [](std::string_view key) { return key; }));

bool plausible_key(std::string_view key) { return key.size() >= kMinKeyLength && key.size() <= kMaxKeyLength; }

}  // namespace

std::optional<ExtensionCategory> category_for_extension(std::string_view key) {
  if (!plausible_key(key)) return std::nullopt;
  auto it = std::ranges::lower_bound(kExtensions, key, {}, &extension_data::Entry::key);
  // lower_bound returns the first key not below `key`, so a near miss such as "jp" lands on a
  // longer key and is turned away here.
  if (it == kExtensions.end() || it->key != key) return std::nullopt;
  ExtensionCategory result{category_at(it->category).id, std::nullopt};
  if (!it->subcategory.empty()) result.subcategory = it->subcategory;
  return result;
}

bool is_text_extension(std::string_view key) {
  return plausible_key(key) && std::ranges::binary_search(kTextExtensions, key);
}

}  // namespace ordanex
