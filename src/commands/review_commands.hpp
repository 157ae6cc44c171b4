#pragma once
// The plan review commands: corrections of the plan after an analysis,
// each followed by a re-plan from the stored analysis. Each gives the
// rebuilt plan, the one the state now holds (reply: encode_plan_response).
// None claims the busy flag.
//
// Lock order: the stored analysis, then the overrides, then (briefly) the
// settings; the analysis lock is let go before re-planning, which takes it
// again itself. The learned rules' store lock is taken under the analysis
// lock by the one-file corrections, and with no plan lock held (on a thread
// of its own) by a bulk change.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "state/app_state.hpp"
#include "state/plan_state.hpp"

namespace ordanex {

// Whether `id` is one of the 19 built-in category ids (exact, case-sensitive).
bool is_known_category(std::string_view id);

// Re-plans with the settings in force; a failure is logged ("rebuild_plan").
Result<PlanHandle> rebuild_plan_command(const AppState& state, const PlanBuilder& build);

// Checks, in order: an analysis is stored (NoActivePlan), `index` is below
// its file count (InvalidInput "Invalid file index"), `category_id` is known
// (InvalidInput "Unknown category: {id}"); none of these changes anything
// or logs. Then sets the override, records a learned correction when
// learnFromCorrections is on (its failure dropped), logs INFO "manual
// category change" {index, category} and re-plans; only a failed re-plan
// is logged ("set_item_category").
Result<PlanHandle> set_item_category_command(const AppState& state, std::uint64_t index, std::string_view category_id,
                                             const PlanBuilder& build, FileSystem& fs = real_file_system());

// Adds the indices to the excluded set (included false) or removes them
// (true), unchecked, then re-plans; a failure is logged
// ("set_items_included") and the change stays.
Result<PlanHandle> set_items_included_command(const AppState& state, std::span<const std::uint64_t> indices,
                                              bool included, const PlanBuilder& build);

// Empties the overrides, logs INFO "manual plan overrides cleared" and
// re-plans; a failure is logged ("reset_plan_overrides").
Result<PlanHandle> reset_plan_overrides_command(const AppState& state, const PlanBuilder& build);

// The shared core of the two category commands: checks the category id
// first ("Unknown category: {id}", nothing locked), then that an analysis is
// stored, then every index ("Invalid file index in bulk operation", nothing
// changed); then sets each override in the given order and re-plans. When
// learnFromCorrections is on, a correction of each file, in the given order
// (an index given twice counts twice), is gathered under the analysis lock
// and recorded with one write of the learned rules after the locks are let
// go, beside the re-plan (its failure dropped); both are done when this
// returns. No log line.
Result<PlanHandle> apply_category_to_items(const AppState& state, std::span<const std::uint64_t> indices,
                                           std::string_view category_id, const PlanBuilder& build,
                                           FileSystem& fs = real_file_system());

// Gives `category_id` to every analysed file similar to the one at
// `source_index` (same extension; in same-folder mode also a folder of the
// same name), never to the source itself. Checks that an analysis is stored
// (NoActivePlan). With learnFromCorrections on, the source's correction is
// recorded first (never for an unknown category id) and the learned rules
// decide the same-folder mode. No similar file: re-plans without an
// override and without checking the id; otherwise as
// apply_category_to_items, which refuses an unknown id. No log line.
Result<PlanHandle> apply_similar_categories_command(const AppState& state, std::uint64_t source_index,
                                                    std::string_view category_id, const PlanBuilder& build,
                                                    FileSystem& fs = real_file_system());

}  // namespace ordanex
