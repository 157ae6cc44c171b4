#include "planner/plan_summary.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ordanex {

float round_confidence(float confidence) { return std::round(confidence * 100.0f) / 100.0f; }

namespace {

template <typename CategoryOf>
PlanSummary summarize(std::span<const PlanItem> items, const CategoryOf& category_of) {
  PlanSummary summary;
  summary.total_items = items.size();
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::array<std::size_t, kCategoryCount> position;  // table index -> entry
  position.fill(kNone);
  const CategoryDef* const table = all_categories().data();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const PlanItem& item = items[i];
    if (item.warning) ++summary.warnings;
    if (item.duplicate_of) ++summary.duplicates;
    if (item.is_cloud_placeholder) ++summary.cloud_warnings;
    if (item.is_archived) ++summary.archived_items;
    if (!item.included) continue;
    ++summary.included_items;
    summary.total_bytes += item.size;
    const CategoryDef& def = category_of(i);
    std::size_t& at = position[static_cast<std::size_t>(&def - table)];
    if (at == kNone) {
      at = summary.categories.size();
      summary.categories.push_back(CategorySummary{std::string(def.id), std::string(def.label), std::string(def.icon),
                                                   std::string(def.color), 0, 0});
    }
    CategorySummary& entry = summary.categories[at];
    ++entry.count;
    entry.bytes += item.size;
  }
  // std::string's operator< compares bytes as unsigned char, a prefix first.
  std::sort(summary.categories.begin(), summary.categories.end(),
            [](const CategorySummary& a, const CategorySummary& b) {
              if (a.count != b.count) return a.count > b.count;
              return a.label < b.label;
            });
  return summary;
}

}  // namespace

PlanSummary summarize_items(std::span<const PlanItem> items) {
  return summarize(items, [&](std::size_t i) -> const CategoryDef& { return category_def(items[i].category_id); });
}

PlanSummary summarize_items(std::span<const PlanItem> items, std::span<const CategoryDef* const> categories) {
  return summarize(items, [&](std::size_t i) -> const CategoryDef& { return *categories[i]; });
}

}  // namespace ordanex
