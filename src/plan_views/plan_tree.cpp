/*
 * Builds the review screen's folder tree from the current plan's included items and writes it as
 * nested JSON. add_item splits each relative destination into segments and walks or creates one
 * GatheredNode per segment in ordered maps, adding the item's count and size to every node on its
 * way. to_nodes then moves the gathered tree into PlanTreeNode vectors, level by level in map
 * order. get_plan_tree fetches the current plan and builds the tree; serialize_plan_tree recurses
 * through the children.
 */
#include "plan_views/plan_tree.hpp"

#include <map>
#include <string_view>

namespace ordanex {
namespace {

// A node while the tree is gathered: children keyed by name, so every level
// comes out in ascending byte order.
struct GatheredNode {
  std::string path;
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  // The transparent std::less<> lets find take the string_view segment without building a string.
  std::map<std::string, GatheredNode, std::less<>> children;
};
using Level = std::map<std::string, GatheredNode, std::less<>>;

void add_item(Level& top, std::string_view relative, std::uint64_t size) {
  Level* level = &top;
  const std::string* parent_path = nullptr;
  std::size_t start = 0;
  // The loop runs while start <= size, so the piece after the last separator is also visited.
  // Empty pieces from leading, doubled or trailing separators are skipped. For example,
  // "/Documents//d.pdf/" yields Documents, then d.pdf.
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view segment = relative.substr(start, end - start);
    // Steps past the separator. When end equals size, start becomes size + 1 and the loop stops.
    start = end + 1;
    if (segment.empty()) continue;
    auto it = level->find(segment);
    if (it == level->end()) {
      // A path is built only for a new node, from the parent's stored path joined with "/". So
      // "Images\\2023\\b.jpg" gets the path "Images/2023/b.jpg".
      std::string path = parent_path != nullptr ? *parent_path + "/" + std::string(segment) : std::string(segment);
      it = level->emplace(std::string(segment), GatheredNode{std::move(path), 0, 0, {}}).first;
    }
    // Every node along the way counts the item, so two items with the same destination make a leaf
    // count of 2.
    it->second.count += 1;
    it->second.bytes += size;
    // Points into the map node, which std::map does not move when later entries are inserted.
    parent_path = &it->second.path;
    level = &it->second.children;
  }
}

// Takes a non-const reference because it moves each path out of the gathered tree, which is not
// used afterwards.
std::vector<PlanTreeNode> to_nodes(Level& level) {
  std::vector<PlanTreeNode> nodes;
  nodes.reserve(level.size());
  for (auto& [name, gathered] : level) {
    nodes.push_back(
        PlanTreeNode{name, std::move(gathered.path), gathered.count, gathered.bytes, to_nodes(gathered.children)});
  }
  return nodes;
}

}  // namespace

std::vector<PlanTreeNode> build_plan_tree(const OrganizationPlan& plan) {
  Level top;
  for (const PlanItem& item : plan.items) {
    if (item.included) add_item(top, item.relative_destination, item.size);
  }
  return to_nodes(top);
}

Result<std::vector<PlanTreeNode>> get_plan_tree(const AppState& state) {
  const PlanHandle plan = current_plan(state);
  if (!plan) return fail(errors::NoActivePlan{});
  return build_plan_tree(*plan);
}

void serialize_plan_tree(JsonWriter& writer, const std::vector<PlanTreeNode>& nodes) {
  writer.begin_array();
  for (const PlanTreeNode& node : nodes) {
    writer.begin_object();
    writer.key("name").string(node.name);
    writer.key("path").string(node.path);
    writer.key("count").u64(node.count);
    writer.key("bytes").u64(node.bytes);
    // Children are always written, as an empty array for a leaf.
    writer.key("children");
    serialize_plan_tree(writer, node.children);
    writer.end_object();
  }
  writer.end_array();
}

std::string encode_plan_tree(const std::vector<PlanTreeNode>& nodes) {
  std::string out;
  JsonWriter writer(out);
  serialize_plan_tree(writer, nodes);
  return out;
}

}  // namespace ordanex
