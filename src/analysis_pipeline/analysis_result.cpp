/*
 * Builds the analysis reply by first summing an upper bound on its size, reserving that much once,
 * and then writing the scan report and the plan into that buffer as one compact object.
 */
#include "analysis_pipeline/analysis_result.hpp"

#include "base/json_writer.hpp"
#include "planner/plan_json.hpp"
#include "state/plan_reply_size.hpp"

namespace ordanex {

std::size_t analysis_reply_bound(const AnalysisResult& result) {
  // The keys, counts and brackets of both members fit in 256 bytes.
  std::size_t size = 256 + json_text_bound("plan") + plan_json_bound(*result.plan);
  // One byte per root beyond its text, for the comma that separates it.
  for (const std::string& root : result.scan.roots) size += json_text_bound(root) + 1;
  for (const ScanIssue& issue : result.scan.issues) {
    // A further 24 bytes per issue for the keys and punctuation around its two texts.
    size += json_text_bound(issue.path) + json_text_bound(issue.reason) + 24;
  }
  return size;
}

std::string encode_analysis_result(const AnalysisResult& result) {
  std::string out;
  out.reserve(analysis_reply_bound(result));
  JsonWriter writer(out);
  writer.begin_object();
  serialize_scan_field(writer, result.scan);
  serialize_plan_field(writer, *result.plan);
  writer.end_object();
  return out;
}

}  // namespace ordanex
