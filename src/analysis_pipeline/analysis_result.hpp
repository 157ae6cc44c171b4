#pragma once
// What a successful analysis gives its command, and its reply form.

#include <cstddef>
#include <string>

#include "planner/plan_records.hpp"
#include "scanner/scan_report.hpp"

namespace ordanex {

struct AnalysisResult {
  ScanReport scan;  // with cache_hits set to the analysis' count
  PlanHandle plan;  // the very plan the state holds after the analysis; never empty
};

// The reply of the analysing commands: compact {"scan": report, "plan": plan},
// written into a buffer taken once at analysis_reply_bound. Never fails.
std::string encode_analysis_result(const AnalysisResult& result);

// The most bytes of the object {"scan": ..., "plan": ...} for text in valid
// UTF-8 (see plan_json_bound).
std::size_t analysis_reply_bound(const AnalysisResult& result);

}  // namespace ordanex
