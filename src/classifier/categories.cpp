/*
 * Holds the fixed table of the 19 built-in categories and the lookups over it: by position, by
 * exact id with "other" as the fallback, and as the JSON reply that lists them all. The table is a
 * constexpr array with static storage, so each lookup returns a reference into it and none
 * allocates. CategoryIndex indexes the array directly, so the enum and the rows must stay in the
 * same order.
 */
#include "classifier/categories.hpp"

#include <array>

#include "base/json_writer.hpp"

namespace ordanex {
namespace {

// Row order is shared by CategoryIndex, all_categories, the linear search in category_def and the
// JSON reply, and "other" must stay the last row.
constexpr std::array<CategoryDef, kCategoryCount> kCategories = {{
    {"images", "Images", "Image", "#f59e0b", "Images"},
    {"videos", "Videos", "Video", "#ef4444", "Videos"},
    {"audio", "Audio", "Music", "#a855f7", "Audio"},
    {"documents", "Documents", "FileText", "#3b82f6", "Documents"},
    {"pdf", "PDF", "BookText", "#dc2626", "PDF"},
    {"spreadsheets", "Spreadsheets", "Table", "#16a34a", "Spreadsheets"},
    {"presentations", "Presentations", "Presentation", "#f97316", "Presentations"},
    {"archives", "Archives", "Archive", "#eab308", "Archives"},
    {"code", "Code", "Code", "#06b6d4", "Code"},
    {"executables", "Applications", "Package", "#8b5cf6", "Applications"},
    {"fonts", "Fonts", "Type", "#ec4899", "Fonts"},
    {"design", "Design", "Palette", "#d946ef", "Design"},
    {"ebooks", "E-books", "BookOpen", "#14b8a6", "E-books"},
    {"data", "Data", "Database", "#0ea5e9", "Data"},
    {"disk_images", "Disk Images", "HardDrive", "#64748b", "Disk Images"},
    {"subtitles", "Subtitles", "Captions", "#22c55e", "Subtitles"},
    {"torrents", "Torrents", "Download", "#84cc16", "Torrents"},
    {"shortcuts", "Shortcuts", "Link", "#94a3b8", "Shortcuts"},
    {"other", "Other", "File", "#6b7280", "Other"},
}};

// These compile-time checks tie one middle enum value and the last one to their ids, so a row
// inserted or moved without the same change to CategoryIndex fails to build.
static_assert(kCategories[static_cast<std::size_t>(CategoryIndex::kDiskImages)].id == "disk_images");
static_assert(kCategories[static_cast<std::size_t>(CategoryIndex::kOther)].id == "other");

}  // namespace

std::span<const CategoryDef, kCategoryCount> all_categories() { return kCategories; }

const CategoryDef& category_at(CategoryIndex index) { return kCategories[static_cast<std::size_t>(index)]; }

// Linear scan over the 19 rows with an exact, case-sensitive comparison; an unknown or empty id
// falls through to the "other" row, so a caller always gets a valid reference.
const CategoryDef& category_def(std::string_view id) {
  for (const CategoryDef& def : kCategories) {
    if (def.id == id) return def;
  }
  return category_at(CategoryIndex::kOther);
}

// Each row's five fields are written under fixed keys in the same order every time, which lets the
// test compare the whole reply text.
std::string categories_json() {
  std::string out;
  JsonWriter json(out);
  json.begin_array();
  for (const CategoryDef& def : kCategories) {
    json.begin_object();
    json.key("id").string(def.id);
    json.key("label").string(def.label);
    json.key("icon").string(def.icon);
    json.key("color").string(def.color);
    json.key("folder").string(def.folder);
    json.end_object();
  }
  json.end_array();
  return out;
}

}  // namespace ordanex
