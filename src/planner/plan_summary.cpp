/*
 * Computes the totals of a plan from its items alone, and rounds a confidence to two decimals.
 * Each item adds to one Totals record, which keeps counts per kind and an array of per-category
 * counts indexed by position in the category table. Large spans are split across the task pool,
 * and the partial Totals are added together. The summary then keeps only the categories that have
 * an included item, sorted by count and then by label. Both public overloads share one template
 * and differ only in how they find an item's category.
 */
#include "planner/plan_summary.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace ordanex {

// For example, 0.854f becomes 85.4, rounds to 85 and gives 0.85f; NaN passes through round
// unchanged.
float round_confidence(float confidence) { return std::round(confidence * 100.0f) / 100.0f; }

namespace {

// The counts of a run of items; runs are added together.
struct Totals {
  std::uint64_t included_items = 0, total_bytes = 0, warnings = 0, duplicates = 0, cloud_warnings = 0,
                archived_items = 0;
  // Two fixed arrays with one slot per entry of the category table, so adding two Totals never
  // needs a lookup.
  std::array<std::uint64_t, kCategoryCount> count{}, bytes{};  // by position in the category table

  void add(const Totals& other) {
    included_items += other.included_items;
    total_bytes += other.total_bytes;
    warnings += other.warnings;
    duplicates += other.duplicates;
    cloud_warnings += other.cloud_warnings;
    archived_items += other.archived_items;
    for (std::size_t k = 0; k < kCategoryCount; ++k) {
      count[k] += other.count[k];
      bytes[k] += other.bytes[k];
    }
  }
};

template <typename CategoryOf>
Totals count_items(std::span<const PlanItem> items, std::size_t begin, std::size_t end, const CategoryOf& category_of) {
  Totals totals;
  const CategoryDef* const table = all_categories().data();
  for (std::size_t i = begin; i < end; ++i) {
    const PlanItem& item = items[i];
    if (item.warning) ++totals.warnings;
    if (item.duplicate_of) ++totals.duplicates;
    if (item.is_cloud_placeholder) ++totals.cloud_warnings;
    if (item.is_archived) ++totals.archived_items;
    // Warnings, duplicates, cloud placeholders and archived items are counted above this line
    // whether or not the item is included; only the counts below need an included item.
    if (!item.included) continue;
    ++totals.included_items;
    totals.total_bytes += item.size;
    // category_of must return a reference into all_categories(), because the slot is found by
    // pointer distance: an entry at table[3] gives k = 3. Any other reference would index outside
    // the arrays.
    const auto k = static_cast<std::size_t>(&category_of(i) - table);
    ++totals.count[k];
    totals.bytes[k] += item.size;
  }
  return totals;
}

template <typename CategoryOf>
PlanSummary summarize(std::span<const PlanItem> items, const CategoryOf& category_of) {
  // Large plans are counted on the task pool: the sums do not depend on
  // how the items are split.
  constexpr std::size_t kParallelItems = 8192;
  Totals totals;
  if (items.size() < kParallelItems) {
    totals = count_items(items, 0, items.size(), category_of);
  } else {
    // The body takes its running sum by value and the join adds two partial sums. Because the sums
    // do not depend on how the range is split, the result equals that of the single-thread path;
    // 2048 is the grain size of each range.
    totals = tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, items.size(), 2048), Totals{},
        [&](const tbb::blocked_range<std::size_t>& range, Totals sum) {
          sum.add(count_items(items, range.begin(), range.end(), category_of));
          return sum;
        },
        [](Totals a, const Totals& b) {
          a.add(b);
          return a;
        });
  }

  PlanSummary summary;
  summary.total_items = items.size();
  summary.included_items = totals.included_items;
  summary.total_bytes = totals.total_bytes;
  summary.warnings = totals.warnings;
  summary.duplicates = totals.duplicates;
  summary.cloud_warnings = totals.cloud_warnings;
  summary.archived_items = totals.archived_items;
  const CategoryDef* const table = all_categories().data();
  // Categories are pushed in table order and only those with an included item are kept;
  // low_confidence, analysis_ms and cache_hits stay zero for the caller to fill.
  for (std::size_t k = 0; k < kCategoryCount; ++k) {
    if (totals.count[k] == 0) continue;
    const CategoryDef& def = table[k];
    summary.categories.push_back(CategorySummary{std::string(def.id), std::string(def.label), std::string(def.icon),
                                                 std::string(def.color), totals.count[k], totals.bytes[k]});
  }
  // Labels differ, so the order is complete. std::string's operator<
  // compares bytes as unsigned char, a prefix first.
  std::sort(summary.categories.begin(), summary.categories.end(),
            [](const CategorySummary& a, const CategorySummary& b) {
              // Counts 9, 5, 5 with labels "C", "B", "A" sort as C, then A, then B.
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
  // categories must be at least as long as items, since categories[i] is read for each item index.
  return summarize(items, [&](std::size_t i) -> const CategoryDef& { return *categories[i]; });
}

}  // namespace ordanex
