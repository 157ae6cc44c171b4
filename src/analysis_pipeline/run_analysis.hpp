#pragma once
// One analysis: from the chosen folders to a reviewable plan kept in the
// shared state.

#include <string>
#include <vector>

#include "analysis/event_sink.hpp"
#include "analysis_pipeline/analysis_result.hpp"
#include "base/app_error.hpp"
#include "base/time.hpp"
#include "fs/file_system.hpp"
#include "scanner/file_attribute_probe.hpp"
#include "settings/app_settings.hpp"
#include "state/app_state.hpp"
#include "state/operation_guard.hpp"

namespace ordanex {

// Everything one analysis owns for its whole run.
struct AnalysisJob {
  std::vector<std::string> roots;  // trimmed by the caller, blank ones dropped, in the caller's order
  AppSettings settings;            // a private copy: later changes do not reach this run
  OperationGuard guard;            // released when run_analysis returns, whatever the outcome
  AppState state;                  // folders, cancel flag, and the three parts a success replaces
  EventSink& events;               // progress events to the page
};

// The outside world besides the shared state; tests pass doubles.
struct AnalysisEnvironment {
  const Clock& clock = system_clock();
  FileSystem& fs = real_file_system();
  const FileAttributeProbe& probe = linux_file_attribute_probe();
};

// Scans the roots ("scan" progress, throttled, then the totals unthrottled),
// leaving out the program's own folders (program_folders; a root at or
// inside one fails with InvalidInput naming it);
// fails InvalidInput "No files found to organize with the current filters"
// when nothing was kept. Loads the scan cache during the scan (with
// useScanCache, counting the files it serves as cache hits), then the
// user rules and the learned rules (with learnFromCorrections), classifies
// every file in parallel
// ("analyze" progress), then, with useScanCache, merges the new
// classifications into the cache as it now stands on disk (entries others
// wrote meanwhile are kept) and saves it when an entry was added or
// changed (a failed save is ignored). With detectDuplicates it finds
// duplicates: files larger than kWholeReadCandidateBytes beside the
// classification, the smaller ones after it (and after the cache update)
// from the content keys the classification gave, opening again only the
// files it did not read whole; the map is the one find_duplicates gives
// over all files. With useExifDates the classification also gives the
// photos' capture times. It
// builds the plan from the
// snapshot with empty overrides, stores snapshot, empty overrides and the
// plan in the state (each under its own lock, one after the other; the
// result's plan is the same object, never a copy), sends "done" and logs "analysis completed" (and "reused cached
// classifications" when the cache served a file).
//
// Errors: the scanner's, the first of the classification (Cancelled), a
// cancellation seen after duplicate hashing (Cancelled), the planner's.
// The cancel flag is seen only while scanning, classifying and hashing
// (and, with detectDuplicates, once more when both have ended); a
// cancellation during planning has no effect. A failed run leaves the
// state untouched, sends no "done", and the scan cache as it was when
// classification failed. Blocks; call on a worker thread, never on the
// event loop.
Result<AnalysisResult> run_analysis(AnalysisJob job, const AnalysisEnvironment& env = {});

// Whether `error` is run_analysis's "No files found to organize with the
// current filters": the roots hold nothing to organize.
bool is_no_files_found(const AppError& error);

}  // namespace ordanex
