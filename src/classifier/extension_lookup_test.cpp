/*
 * Pins the extension tables and both lookups. Each key must be listed once, spelled within the
 * lookup's rules and counted under its category, and every text extension must have a category
 * row. Case tables then check exact matching: hits, subcategories and near misses, at both ends of
 * the sort order and of the length limit.
 */
#include "classifier/extension_lookup.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "classifier/extension_data.hpp"

namespace ordanex {
namespace {

using extension_data::kExtensions;
using extension_data::kTextExtensions;

// A valid key is 1 to 13 bytes of lower-case letters, digits, '+', '_' or '-'. So "c++", "x_t" and
// "dvr-ms" pass, while "JPG", "tar.gz" and "" fail.
bool valid_key(std::string_view key) {
  if (key.empty() || key.size() > 13) return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '_' || c == '-')) return false;
  }
  return true;
}

TEST(ExtensionTable, HoldsTheListedKeysPerCategory) {
  // These counts add up to 1129, the table size checked below, so a key that is moved between
  // categories, added or dropped fails here.
  const std::map<std::string_view, int> kExpected = {
      {"images", 109},      {"videos", 72},        {"audio", 102},   {"documents", 54}, {"pdf", 1},
      {"spreadsheets", 33}, {"presentations", 20}, {"archives", 51}, {"code", 266},     {"executables", 60},
      {"fonts", 18},        {"design", 101},       {"ebooks", 24},   {"data", 167},     {"disk_images", 26},
      {"subtitles", 16},    {"torrents", 2},       {"shortcuts", 7},
  };
  std::map<std::string_view, int> counts;
  std::set<std::string_view> keys;
  for (const auto& entry : kExtensions) {
    ++counts[category_at(entry.category).id];
    EXPECT_TRUE(keys.insert(entry.key).second) << "listed twice: " << entry.key;
    EXPECT_TRUE(valid_key(entry.key)) << entry.key;
    const std::string_view id = category_at(entry.category).id;
    // Every code and data key must carry a subcategory.
    if (id == "code" || id == "data") {
      EXPECT_FALSE(entry.subcategory.empty()) << entry.key;
    }
  }
  EXPECT_EQ(counts, kExpected);  // "other" has no key
  EXPECT_EQ(kExtensions.size(), 1129u);
}

TEST(ExtensionTable, TextExtensionsAreKeysOfTheTable) {
  // These add up to 365, the size of the text list checked below.
  const std::map<std::string_view, int> kExpected = {{"code", 246},     {"data", 70},        {"documents", 28},
                                                     {"subtitles", 12}, {"spreadsheets", 7}, {"design", 2}};
  std::map<std::string_view, int> counts;
  for (std::string_view key : kTextExtensions) {
    EXPECT_TRUE(valid_key(key)) << key;
    auto hit = category_for_extension(key);
    // ASSERT rather than EXPECT, because the next line dereferences the hit.
    ASSERT_TRUE(hit.has_value()) << key;
    ++counts[hit->category_id];
  }
  EXPECT_EQ(counts, kExpected);
  EXPECT_EQ(kTextExtensions.size(), 365u);
}

TEST(ExtensionTable, LookupGivesCategoryAndSubcategory) {
  struct Case {
    const char* key;
    const char* category;     // nullptr: no hit
    const char* subcategory;  // nullptr: none
  };
  // Among the near misses, "containerfiles" is cut by the length check, while "jp" and "jpgg" pass
  // it and are rejected only after the search. "123" and "{{{" send lower_bound to the table's
  // first entry and past its last.
  const Case kCases[] = {
      {"jpg", "images", nullptr},
      {"cr2", "images", "RAW"},
      {"c", "code", "C"},
      {"h", "code", "C"},
      {"c++", "code", "C++"},
      {"md", "documents", "Markdown"},
      {"txt", "documents", "Text"},
      {"log0", "documents", "Text"},
      {"log", "data", "Logs"},
      {"x_t", "design", "CAD"},
      {"dvr-ms", "videos", nullptr},
      {"appxbundle", "executables", "Installers"},
      {"sparsebundle", "disk_images", nullptr},
      {"containerfile", "code", "Build"},  // the longest keys: 13 characters
      {"pdf", "pdf", nullptr},
      {"123", "spreadsheets", nullptr},  // first key in byte order
      {"zst", "archives", nullptr},
      {"sbv", "subtitles", nullptr},
      {"JPG", nullptr, nullptr},
      {"Jpg", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"tar.gz", nullptr, nullptr},
      {".jpg", nullptr, nullptr},
      {" jpg", nullptr, nullptr},
      {"jp", nullptr, nullptr},  // never a prefix
      {"jpgg", nullptr, nullptr},
      {"containerfiles", nullptr, nullptr},  // 14 characters
      {"other", nullptr, nullptr},
      {"{{{", nullptr, nullptr},  // sorts after every key
  };
  for (const Case& c : kCases) {
    auto hit = category_for_extension(c.key);
    if (c.category == nullptr) {
      EXPECT_FALSE(hit.has_value()) << c.key;
      continue;
    }
    ASSERT_TRUE(hit.has_value()) << c.key;
    EXPECT_EQ(hit->category_id, c.category) << c.key;
    if (c.subcategory == nullptr) {
      EXPECT_FALSE(hit->subcategory.has_value()) << c.key;
    } else {
      EXPECT_EQ(hit->subcategory, c.subcategory) << c.key;
    }
  }
}

TEST(ExtensionTable, EveryKeyIsFoundAndGivesItsOwnRow) {
  for (const auto& entry : kExtensions) {
    auto hit = category_for_extension(entry.key);
    ASSERT_TRUE(hit.has_value()) << entry.key;
    EXPECT_EQ(hit->category_id, category_at(entry.category).id);
    // An absent subcategory reads as "", which is how the table marks none.
    EXPECT_EQ(hit->subcategory.value_or(""), entry.subcategory);
    // A key with one more character is found only when the table lists it.
    const std::string longer = std::string(entry.key) + "~";
    // A 13-character key plus "~" is 14 long and is cut by the length check. Shorter keys reach
    // the search, and there they must not match by prefix.
    EXPECT_FALSE(category_for_extension(longer).has_value()) << longer;
  }
}

TEST(ExtensionTable, TextExtensionIsAnExactMatch) {
  struct Case {
    const char* key;
    bool text;
  };
  const Case kCases[] = {
      {"txt", true},  {"json", true}, {"dockerfile", true}, {"containerfile", true}, {"sbv", true},
      {"srt", true},  {"c", true},    {"pdf", false},       {"docx", false},         {"jpg", false},
      {"TXT", false}, {"", false},    {"txt ", false},      {"tx", false},           {"md.txt", false},
  };
  // The same exact matching as the category lookup: "tx", "txt " and "md.txt" are near misses of
  // listed text keys.
  for (const Case& c : kCases) EXPECT_EQ(is_text_extension(c.key), c.text) << c.key;
}

}  // namespace
}  // namespace ordanex
