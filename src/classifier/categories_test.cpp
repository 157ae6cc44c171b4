/*
 * Tests the category table from three sides: the exact text of the get_categories reply, the
 * agreement of CategoryIndex, all_categories and category_def for every row, and the fallback of
 * category_def to "other". The first test fixes the reply byte for byte, so any change to a label,
 * icon, colour, folder or row order shows up there. The other two walk the table by index or by a
 * table of cases.
 */
#include "classifier/categories.hpp"

#include <gtest/gtest.h>

#include <set>

namespace ordanex {
namespace {

TEST(Categories, GetCategoriesReplyIsTheExactCompactArray) {
  EXPECT_EQ(
      categories_json(),
      R"([{"id":"images","label":"Images","icon":"Image","color":"#f59e0b","folder":"Images"},)"
      R"({"id":"videos","label":"Videos","icon":"Video","color":"#ef4444","folder":"Videos"},)"
      R"({"id":"audio","label":"Audio","icon":"Music","color":"#a855f7","folder":"Audio"},)"
      R"({"id":"documents","label":"Documents","icon":"FileText","color":"#3b82f6","folder":"Documents"},)"
      R"({"id":"pdf","label":"PDF","icon":"BookText","color":"#dc2626","folder":"PDF"},)"
      R"({"id":"spreadsheets","label":"Spreadsheets","icon":"Table","color":"#16a34a","folder":"Spreadsheets"},)"
      R"({"id":"presentations","label":"Presentations","icon":"Presentation","color":"#f97316","folder":"Presentations"},)"
      R"({"id":"archives","label":"Archives","icon":"Archive","color":"#eab308","folder":"Archives"},)"
      R"({"id":"code","label":"Code","icon":"Code","color":"#06b6d4","folder":"Code"},)"
      R"({"id":"executables","label":"Applications","icon":"Package","color":"#8b5cf6","folder":"Applications"},)"
      R"({"id":"fonts","label":"Fonts","icon":"Type","color":"#ec4899","folder":"Fonts"},)"
      R"({"id":"design","label":"Design","icon":"Palette","color":"#d946ef","folder":"Design"},)"
      R"({"id":"ebooks","label":"E-books","icon":"BookOpen","color":"#14b8a6","folder":"E-books"},)"
      R"({"id":"data","label":"Data","icon":"Database","color":"#0ea5e9","folder":"Data"},)"
      R"({"id":"disk_images","label":"Disk Images","icon":"HardDrive","color":"#64748b","folder":"Disk Images"},)"
      R"({"id":"subtitles","label":"Subtitles","icon":"Captions","color":"#22c55e","folder":"Subtitles"},)"
      R"({"id":"torrents","label":"Torrents","icon":"Download","color":"#84cc16","folder":"Torrents"},)"
      R"({"id":"shortcuts","label":"Shortcuts","icon":"Link","color":"#94a3b8","folder":"Shortcuts"},)"
      R"({"id":"other","label":"Other","icon":"File","color":"#6b7280","folder":"Other"}])");
}

// For each index i, category_at, all_categories()[i] and category_def of that row's id must return
// the very same object, compared by address. The set catches a duplicate id, which would make
// category_def return the earlier row instead.
TEST(Categories, IdsAreUniqueAndIndexedInTableOrder) {
  std::set<std::string_view> ids;
  for (std::size_t i = 0; i < kCategoryCount; ++i) {
    const CategoryDef& def = category_at(static_cast<CategoryIndex>(i));
    EXPECT_EQ(&def, &all_categories()[i]);
    EXPECT_TRUE(ids.insert(def.id).second) << def.id;
    EXPECT_EQ(&category_def(def.id), &def) << def.id;
  }
}

// Matching is exact: a change of case, a trailing space or a mere prefix all miss and give
// "Other". The label checked can differ from the id, as "executables" shows as "Applications".
TEST(Categories, CategoryDefFallsBackToOtherForAnyUnknownId) {
  struct Case {
    const char* id;
    const char* label;
  };
  const Case kCases[] = {
      {"disk_images", "Disk Images"},
      {"executables", "Applications"},
      {"other", "Other"},
      {"Images", "Other"},  // case-sensitive
      {"", "Other"},
      {"images ", "Other"},  // never trimmed
      {"image", "Other"},    // never a prefix
  };
  for (const Case& c : kCases) EXPECT_EQ(category_def(c.id).label, c.label) << c.id;
  // The folder is checked on its own because, unlike the id, it contains a space.
  EXPECT_EQ(category_def("disk_images").folder, "Disk Images");
}

}  // namespace
}  // namespace ordanex
