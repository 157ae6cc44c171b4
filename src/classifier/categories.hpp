#pragma once
// The 19 built-in categories every file ends up in.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ordanex {

// One built-in category. All fields are constants of the program.
struct CategoryDef {
  std::string_view id;      // stable, stored in classifications, plans, rules and the scan cache
  std::string_view label;   // shown to the user
  std::string_view icon;    // icon name the front end draws
  std::string_view color;   // "#" and six lower-case hex digits
  std::string_view folder;  // folder name in an organized tree
};

// Position of each category in the table; the order is the order of
// get_categories and of category_def's search.
enum class CategoryIndex : std::uint8_t {
  kImages,
  kVideos,
  kAudio,
  kDocuments,
  kPdf,
  kSpreadsheets,
  kPresentations,
  kArchives,
  kCode,
  kExecutables,
  kFonts,
  kDesign,
  kEbooks,
  kData,
  kDiskImages,
  kSubtitles,
  kTorrents,
  kShortcuts,
  kOther,
};
inline constexpr std::size_t kCategoryCount = 19;

// The 19 definitions in table order ("other" last). Thread-safe, allocates nothing.
std::span<const CategoryDef, kCategoryCount> all_categories();
const CategoryDef& category_at(CategoryIndex index);

// The category whose id equals `id` exactly (case-sensitive); the record of
// "other" for every other text, the empty one included. Never fails, never
// allocates; safe from any thread. Every category id that comes from outside
// the built-in tables passes through here.
const CategoryDef& category_def(std::string_view id);

// The reply of get_categories: a compact JSON array of the 19 definitions in
// table order, each {"id","label","icon","color","folder"} in that order.
std::string categories_json();

}  // namespace ordanex
