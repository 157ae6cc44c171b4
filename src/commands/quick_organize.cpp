/*
 * Decides whether a plan may be applied without review and encodes the quick-organize reply. The
 * gate checks each included item, then the plan's summary counts. The encoder writes the scan and
 * plan fields with the shared serializers and inserts an execution report that is already encoded,
 * or null when there is none.
 */
#include "commands/quick_organize.hpp"

#include <cmath>

#include "base/json_writer.hpp"
#include "planner/plan_json.hpp"

namespace ordanex {

bool quick_organize_eligible(const OrganizationPlan& plan, float min_confidence) {
  for (const PlanItem& item : plan.items) {
    if (!item.included) continue;
    // Written so that a confidence that is not a number fails the test.
    if (!(item.confidence >= min_confidence) || item.warning.has_value()) return false;
  }
  // An empty plan, or one with every item excluded, has included_items 0 and fails this check.
  return plan.summary.low_confidence == 0 && plan.summary.included_items > 0;
}

std::string encode_quick_organize_outcome(const AnalysisResult& analysis,
                                          const std::optional<std::string>& execution_json) {
  std::string out;
  // Size estimate only: the analysis bound, 64 bytes for the extra keys, and the report's length.
  out.reserve(analysis_reply_bound(analysis) + 64 + (execution_json ? execution_json->size() : 0));
  JsonWriter writer(out);
  writer.begin_object();
  serialize_scan_field(writer, analysis.scan);
  serialize_plan_field(writer, *analysis.plan);
  writer.key("executed").boolean(execution_json.has_value());
  writer.key("execution");
  if (execution_json) {
    // The report text is copied in as given, so it must already be valid JSON.
    writer.raw_value(*execution_json);
  } else {
    writer.null();
  }
  writer.end_object();
  return out;
}

}  // namespace ordanex
