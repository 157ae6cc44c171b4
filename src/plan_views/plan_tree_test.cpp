/*
 * Tests build_plan_tree on hand-built plans: both separators, dropping empty pieces, exclusions,
 * counts and sizes summed up each path, and byte-order sorting of names. Also checks the JSON
 * reply for a plan placed in a shared AppState.
 */
#include "plan_views/plan_tree.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

// Sets only the fields the tree reads: destination, size and whether the item is included.
PlanItem item(std::string relative, std::uint64_t size, bool included = true) {
  PlanItem it;
  it.relative_destination = std::move(relative);
  it.size = size;
  it.included = included;
  return it;
}

OrganizationPlan plan_of(std::vector<PlanItem> items) {
  OrganizationPlan plan;
  plan.items = std::move(items);
  return plan;
}

// A leaf for a single file, with count 1 and that file's size.
PlanTreeNode leaf(std::string name, std::string path, std::uint64_t bytes) {
  return PlanTreeNode{std::move(name), std::move(path), 1, bytes, {}};
}

TEST(PlanTree, FoldersCountEveryFileBelowThemAndLevelsAreInByteOrder) {
  const auto plan = plan_of({
      item("Images/2024/a.jpg", 100), item("Images\\2023\\b.jpg", 50),  // either separator
      item("Images/2024/c.jpg", 10), item("Images/2024/skipped.jpg", 999, false),
      item("/Documents//d.pdf/", 7),  // empty pieces dropped
      item("Images/2024/a.jpg", 1),   // a shared destination counts twice
  });
  // Images holds four included files, 100 + 50 + 10 + 1 = 161 bytes. 2024 holds three, 100 + 10 +
  // 1 = 111. a.jpg gets both items that share its destination, 101 bytes. The excluded 999 counts
  // nowhere.
  const std::vector<PlanTreeNode> expected = {
      {"Documents", "Documents", 1, 7, {leaf("d.pdf", "Documents/d.pdf", 7)}},
      {"Images",
       "Images",
       4,
       161,
       {
           {"2023", "Images/2023", 1, 50, {leaf("b.jpg", "Images/2023/b.jpg", 50)}},
           {"2024",
            "Images/2024",
            3,
            111,
            {{"a.jpg", "Images/2024/a.jpg", 2, 101, {}}, leaf("c.jpg", "Images/2024/c.jpg", 10)}},
       }},
  };
  EXPECT_EQ(build_plan_tree(plan), expected);
}

TEST(PlanTree, NamesSortByTheirBytes) {
  const auto tree = build_plan_tree(plan_of({item("b", 1), item("B", 1), item("2", 1), item("É", 1), item("a", 1)}));
  std::vector<std::string> names;
  for (const PlanTreeNode& node : tree) names.push_back(node.name);
  // Byte order puts digits before capitals and capitals before lower case. "É" starts with a byte
  // above every ASCII byte, so it comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"2", "B", "a", "b", "É"}));
}

TEST(PlanTree, AllExcludedGivesAnEmptyArray) {
  // A plan whose items are all excluded gives no nodes and encodes as an empty array.
  const auto tree = build_plan_tree(plan_of({item("Images/a.jpg", 5, false)}));
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(encode_plan_tree(tree), "[]");
}

TEST(PlanTree, ReplyFromTheSharedState) {
  const AppState state = make_app_state(AppPaths{}, AppSettings{});
  auto missing = get_plan_tree(state);
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_code(missing.error()), "NO_ACTIVE_PLAN");

  // The quotes in the file name must appear escaped in both the name and the path of the reply.
  replace_plan(state, std::make_shared<const OrganizationPlan>(plan_of({item("Docs/\"q\".txt", 3)})));
  auto tree = get_plan_tree(state);
  ASSERT_TRUE(tree);
  EXPECT_EQ(encode_plan_tree(*tree),
            R"([{"name":"Docs","path":"Docs","count":1,"bytes":3,"children":)"
            R"([{"name":"\"q\".txt","path":"Docs/\"q\".txt","count":1,"bytes":3,"children":[]}]}])");
}

}  // namespace
}  // namespace ordanex
