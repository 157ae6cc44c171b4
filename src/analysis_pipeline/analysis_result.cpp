#include "analysis_pipeline/analysis_result.hpp"

#include "base/json_writer.hpp"
#include "planner/plan_json.hpp"

namespace ordanex {

std::string encode_analysis_result(const AnalysisResult& result) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  serialize_scan_field(writer, result.scan);
  serialize_plan_field(writer, *result.plan);
  writer.end_object();
  return out;
}

}  // namespace ordanex
