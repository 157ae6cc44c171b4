#include "commands/long_operation_bodies.hpp"

#include <string>
#include <string_view>

#include "base/json_writer.hpp"
#include "commands/apply_body.hpp"
#include "deorganize/deorganize_records.hpp"
#include "deorganize/run_deorganize.hpp"
#include "state/plan_state.hpp"
#include "state/program_folders.hpp"
#include "state/watch_state.hpp"
#include "undo/undo_report.hpp"
#include "undo/undo_worker.hpp"

namespace ordanex {
namespace {

// A run that moved files of the plan on show makes that plan stale: the
// plan is dropped, and the page hears it withdrawn by `by` so that it no
// longer offers it. Called while the run's own changes are still known.
void withdraw_stale_plan(const AppState& state, EventSink& events, std::string_view by) {
  if (!withdraw_plan_moved_by(state, *state.watch->own)) return;
  std::string payload;
  JsonWriter writer(payload);
  writer.begin_object();
  writer.key("by").string(by);
  writer.end_object();
  (void)events.emit("quorvane://plan-withdrawn", payload);
}

}  // namespace

LongOperationBodies default_long_operation_bodies() {
  LongOperationBodies bodies;
  bodies.analyze = [](AnalysisJob job) { return run_analysis(std::move(job)); };
  // The runs that change files do so through their own-changes record, so the watched folder reports only
  // what arrives while they run.
  bodies.apply = [](ApplyJob& job) {
    OwnChangesScope own(*job.state.watch);
    return run_apply(job, own.fs());
  };
  bodies.deorganize = [](DeorganizeJob& job) -> Result<DeorganizeOutcome> {
    const std::vector<std::filesystem::path> roots(job.folders.begin(), job.folders.end());
    const OwnFolders own_folders = program_folders(job.state, current_settings(job.state));
    OwnChangesScope own(*job.state.watch);
    auto run = run_deorganize(roots, job.state.paths->sessions_dir, *job.state.cancel_flag, job.events, own.fs(),
                              system_clock(), own_folders);
    withdraw_stale_plan(job.state, job.events, "deorganize");
    if (!run) return fail(run.error());
    const DeorganizeSummary& summary = run->summary;
    return DeorganizeOutcome{serialize_deorganize_summary(summary), summary.files_moved, summary.total_files_found,
                             summary.files_failed};
  };
  bodies.undo = [](const AppState& state, const std::string& session_id, EventSink& events) -> Result<std::string> {
    OwnChangesScope own(*state.watch);
    auto report = undo_worker(state, session_id, events, own.fs());
    withdraw_stale_plan(state, events, "undo");
    if (!report) return fail(report.error());
    return undo_report_json(*report);
  };
  return bodies;
}

LongOperationBodies with_default_bodies(LongOperationBodies bodies) {
  LongOperationBodies defaults = default_long_operation_bodies();
  if (!bodies.analyze) bodies.analyze = std::move(defaults.analyze);
  if (!bodies.apply) bodies.apply = std::move(defaults.apply);
  if (!bodies.deorganize) bodies.deorganize = std::move(defaults.deorganize);
  if (!bodies.undo) bodies.undo = std::move(defaults.undo);
  return bodies;
}

}  // namespace ordanex
