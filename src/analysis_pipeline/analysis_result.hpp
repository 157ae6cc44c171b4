#pragma once
// What a successful analysis gives its command, and its reply form.

#include <string>

#include "planner/plan_records.hpp"
#include "scanner/scan_report.hpp"

namespace ordanex {

struct AnalysisResult {
  ScanReport scan;  // with cache_hits set to the analysis' count
  PlanHandle plan;  // the very plan the state holds after the analysis; never empty
};

// The reply of the analysing commands: compact {"scan": report, "plan": plan}.
// Never fails.
std::string encode_analysis_result(const AnalysisResult& result);

}  // namespace ordanex
