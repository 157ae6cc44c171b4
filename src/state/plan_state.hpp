#pragma once
// The analysis, overrides and plan held in the shared state, and re-planning.

#include <functional>
#include <string>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "state/app_state.hpp"
#include "state/own_changes.hpp"

namespace ordanex {

// Builds a plan from an analysis, settings and overrides (build_plan in the
// application; a double in tests).
using PlanBuilder =
    std::function<Result<OrganizationPlan>(const AnalysisSnapshot&, const AppSettings&, const PlanOverrides&)>;

// Drops the stored analysis and plan and empties the overrides, taking the
// three locks one after the other, never together. Thread-safe.
void clear_plan_state(const AppState& state);

// After an operation that moved files (a deorganize, an undo), whose
// changes `changes` records: when it took a file of the held plan away
// from its place, or put one there, the plan no longer says what a run
// would do. Then drops analysis, plan and overrides as clear_plan_state
// does and returns true; otherwise leaves them. A plan is never rebuilt
// here: only a new analysis knows where the files are now. Paths are
// compared where their folders lead (real_location), so a plan spelled
// through a link to a folder is withdrawn by a move of its files recorded
// in the folder's own spelling, and the other way round. Thread-safe.
bool withdraw_plan_moved_by(const AppState& state, const OwnChanges& changes, FileSystem& fs = real_file_system());

// Whether an analysis is stored; the lock is held only for the test.
bool has_analysis(const AppState& state);

// Re-plans from the stored analysis without a rescan: holds the analysis
// lock throughout (so two re-plans never interleave and a finishing analysis
// waits), copies the settings and the overrides under their locks, builds,
// and on success makes the new plan the one held and gives the same handle
// (the plan is never copied). NoActivePlan when no analysis is stored; a
// failing build gives its error and leaves plan, overrides and analysis as
// they were. Thread-safe.
Result<PlanHandle> rebuild_active_plan(const AppState& state, const PlanBuilder& build);
// The same with build_plan and the real environment.
Result<PlanHandle> rebuild_active_plan(const AppState& state);

// The reply of the review commands: the plan as compact JSON, written into
// a buffer taken once (plan_json_bound).
std::string encode_plan_response(const OrganizationPlan& plan);

}  // namespace ordanex
