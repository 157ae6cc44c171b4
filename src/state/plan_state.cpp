#include "state/plan_state.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "base/json_writer.hpp"
#include "planner/plan_builder.hpp"
#include "planner/plan_json.hpp"
#include "state/plan_reply_size.hpp"

namespace ordanex {

void clear_plan_state(const AppState& state) {
  // The old analysis is freed after its lock is let go.
  std::optional<AnalysisSnapshot> dropped;
  state.last_analysis->lock()->swap(dropped);
  replace_plan(state, nullptr);
  *state.overrides->lock() = PlanOverrides{};
}

bool has_analysis(const AppState& state) { return state.last_analysis->lock()->has_value(); }

Result<PlanHandle> rebuild_active_plan(const AppState& state, const PlanBuilder& build) {
  // Declared first so the plan it replaces is freed after every lock here
  // is let go.
  PlanHandle previous;
  auto analysis = state.last_analysis->lock();
  if (!analysis->has_value()) return fail(errors::NoActivePlan{});
  const AppSettings settings = current_settings(state);
  const PlanOverrides overrides = *state.overrides->lock();
  auto built = build(**analysis, settings, overrides);
  if (!built) return fail(built.error());
  PlanHandle plan = std::make_shared<const OrganizationPlan>(std::move(*built));
  previous = std::exchange(*state.plan->lock(), plan);
  return plan;
}

Result<PlanHandle> rebuild_active_plan(const AppState& state) {
  return rebuild_active_plan(
      state, [](const AnalysisSnapshot& snapshot, const AppSettings& settings, const PlanOverrides& overrides) {
        return build_plan(snapshot, settings, overrides);
      });
}

namespace {

// Asks the kernel to back a large buffer with huge pages where it can: a
// plan reply of tens of megabytes is otherwise written one fresh 4 KiB page
// at a time, each a fault. Only a hint; nothing changes when it is refused.
void prefer_huge_pages(std::string& buffer) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (buffer.capacity() < 4 * kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + buffer.capacity()) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

std::string encode_plan_response(const OrganizationPlan& plan) {
  std::string out;
  out.reserve(plan_json_bound(plan));
  prefer_huge_pages(out);
  JsonWriter writer(out);
  serialize_plan(plan, writer);
  return out;
}

}  // namespace ordanex
