#include "state/plan_state.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/huge_pages.hpp"
#include "base/json_writer.hpp"
#include "fs/real_location.hpp"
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

namespace {

// Paths by where they lead: the folder holding each resolved once
// (real_location, which also places a folder that is gone by its nearest
// part still there), the name kept as it is, so a file that is itself a
// link stands for the link.
class LeadsTo {
 public:
  explicit LeadsTo(FileSystem& fs) : fs_(fs) {}
  std::string operator()(const std::string& path) {
    const std::filesystem::path spelled = std::filesystem::path(path).lexically_normal();
    const std::string folder = spelled.parent_path().native();
    auto known = folders_.find(folder);
    if (known == folders_.end()) known = folders_.emplace(folder, real_location(folder, fs_)).first;
    return (known->second / spelled.filename()).native();
  }

 private:
  FileSystem& fs_;
  std::unordered_map<std::string, std::filesystem::path> folders_;
};

}  // namespace

bool withdraw_plan_moved_by(const AppState& state, const OwnChanges& changes, FileSystem& fs) {
  const PlanHandle plan = current_plan(state);
  if (!plan) return false;
  bool moved = std::ranges::any_of(plan->items, [&](const PlanItem& item) {
    return changes.was_gone(item.source_path) || changes.was_made(item.source_path);
  });
  if (!moved) {
    const std::vector<std::string> changed = changes.changed_paths();
    if (!changed.empty()) {
      LeadsTo leads_to(fs);
      std::unordered_set<std::string> places;
      for (const std::string& path : changed) places.insert(leads_to(path));
      moved = std::ranges::any_of(plan->items,
                                  [&](const PlanItem& item) { return places.contains(leads_to(item.source_path)); });
    }
  }
  if (moved) clear_plan_state(state);
  return moved;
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

// Replies from this size on ask for huge pages.
constexpr std::size_t kLargeReplyBytes = std::size_t{8} << 20;

}  // namespace

std::string encode_plan_response(const OrganizationPlan& plan) {
  std::string out;
  out.reserve(plan_json_bound(plan));
  // A reply of tens of megabytes is otherwise written one fresh 4 KiB page
  // at a time, each a fault.
  if (out.capacity() >= kLargeReplyBytes) prefer_huge_pages(out.data(), out.capacity());
  JsonWriter writer(out);
  serialize_plan(plan, writer);
  return out;
}

}  // namespace ordanex
