#pragma once
// The work of the four long operations, as the command layer runs it on its
// worker. Each can be replaced (tests hold a worker on a latch or make it
// throw); the defaults are the real ones.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/event_sink.hpp"
#include "analysis_pipeline/run_analysis.hpp"
#include "base/app_error.hpp"
#include "planner/plan_records.hpp"
#include "settings/app_settings.hpp"
#include "state/app_state.hpp"

namespace ordanex {

// One apply: the plan taken and the settings copied by the command after
// its claim. The job keeps the plan alive for the run, whatever the state
// holds meanwhile.
struct ApplyJob {
  PlanHandle plan;  // never empty
  AppSettings settings;
  AppState state;
  EventSink& events;
};

// What an apply gives: its report (compact JSON) and the counts of the
// final "done" event.
struct ApplyRun {
  std::string report_json;
  std::uint64_t processed = 0;
  std::uint64_t failed = 0;
};

struct DeorganizeJob {
  std::vector<std::string> folders;  // trimmed, none blank
  AppState state;
  EventSink& events;
};

struct DeorganizeOutcome {
  std::string summary_json;
  std::uint64_t files_moved = 0;
  std::uint64_t total_files_found = 0;
  std::uint64_t files_failed = 0;
};

struct LongOperationBodies {
  // Scans, classifies and plans; releases the job's guard as it returns.
  std::function<Result<AnalysisResult>(AnalysisJob)> analyze;
  // Carries out the plan with the vault password held now and saves its
  // journal (as checkpoints while it runs, and at the end); never fails.
  std::function<ApplyRun(ApplyJob&)> apply;
  // Flattens the folders and saves the run's journal when it holds an entry.
  std::function<Result<DeorganizeOutcome>(DeorganizeJob&)> deorganize;
  // Undoes one session; the reply is the report's compact JSON.
  std::function<Result<std::string>(const AppState&, const std::string& session_id, EventSink&)> undo;
};

// The real bodies (an operation whose engine is not part of this build
// answers Internal "not available yet").
LongOperationBodies default_long_operation_bodies();

// `bodies` with every empty member taken from the defaults.
LongOperationBodies with_default_bodies(LongOperationBodies bodies);

}  // namespace ordanex
