#pragma once
// Quick organize: an analysis that is applied at once when its plan is
// clear enough to need no review.

#include <optional>
#include <string>

#include "analysis_pipeline/analysis_result.hpp"
#include "planner/plan_records.hpp"

namespace ordanex {

// Whether `plan` may be applied without review: it includes at least one
// item, no item (included or not) has a classifier confidence below 0.5
// (the summary's lowConfidence is 0), and every included item has a
// confidence of at least `min_confidence` (a confidence that is not a
// number counts as below) and no warning. Items left out are not looked at
// by the last test. Pure.
bool quick_organize_eligible(const OrganizationPlan& plan, float min_confidence);

// The reply: compact {"scan": .., "plan": .., "executed": .., "execution":
// ..}, `executed` true exactly when an execution report (its compact JSON
// text) is given, `execution` null otherwise. Pure.
std::string encode_quick_organize_outcome(const AnalysisResult& analysis,
                                          const std::optional<std::string>& execution_json);

}  // namespace ordanex
