/*
 * Tests the quick-organize gate with a table of hand-built plans at a minimum of 0.75. It also
 * checks that the reply's executed and execution fields follow whether an execution report is
 * given.
 */
#include "commands/quick_organize.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ordanex {
namespace {

// Builds a bare item with only the fields the gate reads.
PlanItem item(float confidence, bool included = true, std::optional<std::string> warning = std::nullopt) {
  PlanItem i;
  i.confidence = confidence;
  i.included = included;
  i.warning = std::move(warning);
  return i;
}

// Counts included_items from the items, so the summary matches them; low_confidence is passed
// separately because the gate trusts the summary for it.
OrganizationPlan plan_of(std::vector<PlanItem> items, std::uint64_t low_confidence = 0) {
  OrganizationPlan plan;
  for (const PlanItem& i : items) plan.summary.included_items += i.included ? 1 : 0;
  plan.items = std::move(items);
  plan.summary.low_confidence = low_confidence;
  return plan;
}

TEST(QuickOrganizeGate, AppliesOnlyAClearPlan) {
  // A quiet NaN stands for a confidence that is not a number.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string name;
    OrganizationPlan plan;
    bool eligible;
  };
  const std::vector<Case> cases = {
      {"every included item exactly at the minimum", plan_of({item(0.75f), item(0.9f)}), true},
      {"one included item just below", plan_of({item(0.9f), item(0.74f)}), false},
      {"a confidence that is not a number", plan_of({item(nan)}), false},
      {"an included item with a warning", plan_of({item(0.99f, true, "Cloud file")}), false},
      {"a warning on an excluded item is not looked at", plan_of({item(0.9f), item(0.9f, false, "x")}), true},
      {"a low confidence item left out still counts", plan_of({item(0.9f), item(0.3f, false)}, 1), false},
      {"nothing included", plan_of({item(0.9f, false)}), false},
      {"an empty plan", plan_of({}), false},
  };
  // SCOPED_TRACE attaches the case name to any failure inside this iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quick_organize_eligible(c.plan, 0.75f), c.eligible);
  }
}

TEST(QuickOrganizeOutcome, CarriesTheExecutionOnlyWhenApplied) {
  AnalysisResult analysis;
  // A plan must be set, because the encoder dereferences it.
  analysis.plan = std::make_shared<const OrganizationPlan>();
  const std::string skipped = encode_quick_organize_outcome(analysis, std::nullopt);
  EXPECT_NE(skipped.find(R"("executed":false,"execution":null})"), std::string::npos) << skipped;
  // rfind from position 0 checks that the reply starts with the scan key.
  EXPECT_EQ(skipped.rfind(R"({"scan":)", 0), 0u);
  const std::string applied = encode_quick_organize_outcome(analysis, std::string(R"({"processed":3})"));
  // The report text appears unchanged as the value of execution.
  EXPECT_NE(applied.find(R"("executed":true,"execution":{"processed":3}})"), std::string::npos) << applied;
}

}  // namespace
}  // namespace ordanex
