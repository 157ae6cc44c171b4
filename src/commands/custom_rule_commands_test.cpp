/*
 * Tests the rule commands against a temporary configuration folder. The list returns what upsert
 * replied, and a second delete of one id is refused. An upsert re-plans only when an analysis is
 * stored and the save succeeds.
 */
#include "commands/custom_rule_commands.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

CustomRule new_rule() {
  return CustomRule{
      .name = "Taxes", .match_kind = MatchKind::kFilenameContains, .pattern = "tax", .category_id = "documents"};
}

TEST(CustomRuleCommands, ListUpsertDelete) {
  testing::TempDir dir;
  // The state has only a configuration folder. A fresh folder holds no rules, so the list starts
  // as "[]".
  const AppState state = make_app_state(AppPaths{.config_dir = dir.path()}, AppSettings{});
  EXPECT_EQ(list_custom_rules_command(state), "[]");

  auto reply = upsert_custom_rule_command(state, new_rule());
  ASSERT_TRUE(reply.has_value());
  const std::string id = reply->substr(7, 36);  // {"id":"<36 characters>",...
  EXPECT_EQ(list_custom_rules_command(state), "[" + *reply + "]");
  EXPECT_EQ(current_plan(state), nullptr) << "no analysis, nothing to re-plan";

  EXPECT_EQ(delete_custom_rule_command(state, id), "null");
  EXPECT_EQ(list_custom_rules_command(state), "[]");
  // Deleting the same id a second time is refused with invalid input.
  auto again = delete_custom_rule_command(state, id);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), invalid_input("Rule not found"));
}

TEST(CustomRuleCommands, UpsertRePlansAStoredAnalysis) {
  testing::TempDir dir;
  const AppState state = make_app_state(AppPaths{.config_dir = dir.path()}, AppSettings{});
  AnalysisSnapshot snapshot;
  // One scanned file with one classification, so the rebuilt plan must hold exactly one item.
  snapshot.files.push_back(ScannedFile{.path = dir / "in/tax.txt", .name = "tax.txt", .extension = "txt"});
  snapshot.classifications.push_back(Classification{.category_id = "documents"});
  snapshot.roots.push_back(dir / "in");
  *state.last_analysis->lock() = std::move(snapshot);

  ASSERT_TRUE(upsert_custom_rule_command(state, new_rule()));
  ASSERT_NE(current_plan(state), nullptr);
  EXPECT_EQ(current_plan(state)->items.size(), 1u);

  // A refused upsert changes nothing and does not re-plan.
  replace_plan(state, nullptr);
  CustomRule blank = new_rule();
  blank.pattern = " ";
  EXPECT_FALSE(upsert_custom_rule_command(state, blank));
  EXPECT_EQ(current_plan(state), nullptr);
}

}  // namespace
}  // namespace ordanex
