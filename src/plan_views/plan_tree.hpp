#pragma once
// The folder tree of the current plan, as the review screen shows it.

#include <cstdint>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "base/json_writer.hpp"
#include "planner/plan_records.hpp"
#include "state/app_state.hpp"

namespace ordanex {

// One segment of the included items' relative destinations. Members in the
// order of their JSON keys.
struct PlanTreeNode {
  std::string name;
  std::string path;                    // segments from the top down to this node joined with "/"
  std::uint64_t count = 0;             // files at or below this node (a file's own leaf: 1)
  std::uint64_t bytes = 0;             // their total size
  std::vector<PlanTreeNode> children;  // ascending byte order of their names
  bool operator==(const PlanTreeNode&) const = default;
};

// The top-level nodes for the included items of `plan`: each relative
// destination is split at "/" and "\" with empty pieces dropped; every node
// on an item's way, its file-name leaf included, counts the item once with
// its size, so a folder shows all the files beneath it. Excluded items are
// left out; a plan without included items gives no node. Pure.
std::vector<PlanTreeNode> build_plan_tree(const OrganizationPlan& plan);

// The command: copies the current plan under its lock (held only for the
// copy) and builds its tree. NoActivePlan when no plan is held. Changes
// nothing; thread-safe.
Result<std::vector<PlanTreeNode>> get_plan_tree(const AppState& state);

// Writes the nodes as a JSON array of {"name","path","count","bytes","children"}.
// Never fails.
void serialize_plan_tree(JsonWriter& writer, const std::vector<PlanTreeNode>& nodes);

// The reply: the array as compact JSON.
std::string encode_plan_tree(const std::vector<PlanTreeNode>& nodes);

}  // namespace ordanex
