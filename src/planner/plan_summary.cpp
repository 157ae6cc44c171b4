#include "planner/plan_summary.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "classifier/categories.hpp"

namespace ordanex {

float round_confidence(float confidence) { return std::round(confidence * 100.0f) / 100.0f; }

PlanSummary summarize_items(std::span<const PlanItem> items) {
  PlanSummary summary;
  summary.total_items = items.size();
  std::unordered_map<std::string_view, std::size_t> position;  // category id -> entry
  for (const PlanItem& item : items) {
    if (item.warning) ++summary.warnings;
    if (item.duplicate_of) ++summary.duplicates;
    if (item.is_cloud_placeholder) ++summary.cloud_warnings;
    if (item.is_archived) ++summary.archived_items;
    if (!item.included) continue;
    ++summary.included_items;
    summary.total_bytes += item.size;
    const CategoryDef& def = category_def(item.category_id);
    auto [it, inserted] = position.try_emplace(def.id, summary.categories.size());
    if (inserted) {
      summary.categories.push_back(CategorySummary{std::string(def.id), std::string(def.label), std::string(def.icon),
                                                   std::string(def.color), 0, 0});
    }
    CategorySummary& entry = summary.categories[it->second];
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

}  // namespace ordanex
