#include "state/plan_state.hpp"

#include "base/json_writer.hpp"
#include "planner/plan_builder.hpp"
#include "planner/plan_json.hpp"

namespace ordanex {

void clear_plan_state(const AppState& state) {
  state.last_analysis->lock()->reset();
  state.plan->lock()->reset();
  *state.overrides->lock() = PlanOverrides{};
}

bool has_analysis(const AppState& state) { return state.last_analysis->lock()->has_value(); }

Result<OrganizationPlan> rebuild_active_plan(const AppState& state, const PlanBuilder& build) {
  auto analysis = state.last_analysis->lock();
  if (!analysis->has_value()) return fail(errors::NoActivePlan{});
  const AppSettings settings = current_settings(state);
  const PlanOverrides overrides = *state.overrides->lock();
  auto plan = build(**analysis, settings, overrides);
  if (!plan) return fail(plan.error());
  *state.plan->lock() = clone_plan(*plan);
  return plan;
}

Result<OrganizationPlan> rebuild_active_plan(const AppState& state) {
  return rebuild_active_plan(
      state, [](const AnalysisSnapshot& snapshot, const AppSettings& settings, const PlanOverrides& overrides) {
        return build_plan(snapshot, settings, overrides);
      });
}

std::string encode_plan_response(OrganizationPlan plan) {
  std::string out;
  JsonWriter writer(out);
  serialize_plan(plan, writer);
  return out;
}

}  // namespace ordanex
