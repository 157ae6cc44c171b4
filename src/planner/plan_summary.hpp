#pragma once
// Totals over the items of a plan, and the confidence a plan item shows.

#include <span>

#include "classifier/categories.hpp"
#include "planner/plan_records.hpp"

namespace ordanex {

// A confidence rounded to two decimals in 32-bit arithmetic: times 100,
// rounded half away from zero, divided by 100 (0.285f gives 0.29f, which a
// computation in double would not). A value that is not finite stays so.
// Pure.
float round_confidence(float confidence);

// The totals that follow from the items alone: total_items; over included
// items included_items, total_bytes and one CategorySummary per category
// (texts from the category table, ordered by count descending, then label
// ascending byte by byte); over all items warnings, duplicates,
// cloud_warnings (placeholders) and archived_items. The caller fills
// low_confidence, analysis_ms and cache_hits, which the items do not show.
// Pure; counts a large plan on the task pool.
PlanSummary summarize_items(std::span<const PlanItem> items);

// The same when the caller already knows each item's category:
// `categories[i]` is category_def(items[i].category_id), an entry of
// all_categories(). Saves looking every id up.
PlanSummary summarize_items(std::span<const PlanItem> items, std::span<const CategoryDef* const> categories);

}  // namespace ordanex
