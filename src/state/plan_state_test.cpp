/*
 * Tests the plan-state functions, each on a state of its own. rebuild_active_plan is driven with
 * stub builders, to check what they receive and what a failure leaves, and with the real
 * build_plan. clear_plan_state, the vault password copies and SecretText moves are tested too.
 * withdraw_plan_moved_by is tested with OwnChanges filled by hand, first with plain paths under a
 * missing folder, then with a temporary folder reached both directly and through a folder link. A
 * plan withdrawn must also drop its analysis and overrides, so the tests check all three together.
 */
#include "state/plan_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

// One file with one classification: enough input for the real builder to make a one-item plan.
AppState state_with_analysis() {
  AppState state = make_app_state(AppPaths{}, AppSettings{});
  AnalysisSnapshot snapshot;
  snapshot.files.push_back(ScannedFile{.path = "/in/a.txt", .name = "a.txt", .extension = "txt"});
  snapshot.classifications.push_back(Classification{.category_id = "documents"});
  *state.last_analysis->lock() = std::move(snapshot);
  return state;
}

OrganizationPlan plan_with_id(std::string id) {
  OrganizationPlan plan;
  plan.id = std::move(id);
  return plan;
}

// With no analysis stored, the builder must never run and no plan may appear.
TEST(RebuildActivePlan, WithoutAnalysisGivesNoActivePlan) {
  const AppState state = make_app_state(AppPaths{}, AppSettings{});
  bool built = false;
  auto plan = rebuild_active_plan(state, [&](const auto&, const auto&, const auto&) -> Result<OrganizationPlan> {
    built = true;
    return OrganizationPlan{};
  });
  ASSERT_FALSE(plan.has_value());
  EXPECT_TRUE(plan.error().is<errors::NoActivePlan>());
  EXPECT_FALSE(built);
  EXPECT_EQ(current_plan(state), nullptr);
}

// The settings and overrides are changed under their locks first; the stub checks that the rebuild
// hands it these very values.
TEST(RebuildActivePlan, BuildsFromTheStoredPartsAndStoresTheNewPlan) {
  const AppState state = state_with_analysis();
  state.settings->lock()->use_subcategories = false;
  state.overrides->lock()->excluded_indices.insert(0);
  auto plan = rebuild_active_plan(state,
                                  [&](const AnalysisSnapshot& snapshot, const AppSettings& settings,
                                      const PlanOverrides& overrides) -> Result<OrganizationPlan> {
                                    EXPECT_EQ(snapshot.files.size(), 1u);
                                    EXPECT_FALSE(settings.use_subcategories);
                                    EXPECT_TRUE(overrides.excluded_indices.contains(0));
                                    return plan_with_id("new");
                                  });
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ((*plan)->id, "new");
  // The handles compare by pointer, so the state holds the same plan object the call returned.
  EXPECT_EQ(current_plan(state), *plan) << "the state holds the very plan given";
}

// A failing build must keep the old plan, its overrides and the analysis, so the user can try
// again.
TEST(RebuildActivePlan, FailingBuilderLeavesEverythingAsItWas) {
  const AppState state = state_with_analysis();
  replace_plan(state, std::make_shared<const OrganizationPlan>(plan_with_id("old")));
  state.overrides->lock()->category_overrides[0] = "images";
  auto plan = rebuild_active_plan(state, [](const auto&, const auto&, const auto&) -> Result<OrganizationPlan> {
    return fail(invalid_input("No destination folder configured"));
  });
  ASSERT_FALSE(plan.has_value());
  EXPECT_TRUE(plan.error().is<errors::InvalidInput>());
  EXPECT_EQ(current_plan(state)->id, "old");
  EXPECT_EQ(state.overrides->lock()->category_overrides.at(0), "images");
  EXPECT_TRUE(has_analysis(state));
}

TEST(RebuildActivePlan, RealBuilderPlansTheStoredAnalysis) {
  const AppState state = state_with_analysis();
  auto plan = rebuild_active_plan(state);
  ASSERT_TRUE(plan.has_value()) << format_app_error(plan.error());
  ASSERT_EQ((*plan)->items.size(), 1u);
  EXPECT_EQ(current_plan(state), *plan);
  // The real builder's plan encodes to a JSON object, opening with a brace.
  EXPECT_EQ(encode_plan_response(**plan).front(), '{');
}

// A re-plan replaces the handle the state holds, never the plan behind it:
// whoever took the earlier plan keeps reading it unchanged.
TEST(RebuildActivePlan, AHolderOfTheEarlierPlanKeepsItUnchanged) {
  const AppState state = state_with_analysis();
  auto first = rebuild_active_plan(state);
  ASSERT_TRUE(first.has_value()) << format_app_error(first.error());
  // A second handle to the first plan, held as a reader outside the state would hold it.
  const PlanHandle taken = current_plan(state);
  ASSERT_EQ(taken, *first);
  const std::string before = encode_plan_response(*taken);

  // Excluding index 0 makes the second plan's only item not included, so the two plans differ in
  // content.
  state.overrides->lock()->excluded_indices.insert(0);
  auto second = rebuild_active_plan(state);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(current_plan(state), *second);
  EXPECT_NE(*second, taken);
  EXPECT_FALSE((*second)->items.at(0).included);
  // The earlier plan still shows the item included: the rebuild made a new plan rather than
  // editing the old one.
  EXPECT_TRUE(taken->items.at(0).included);
  EXPECT_EQ(encode_plan_response(*taken), before);

  clear_plan_state(state);
  // The holder's handle keeps the plan alive after the state lets go of its own.
  EXPECT_EQ(encode_plan_response(*taken), before) << "clearing the state frees nothing a holder still reads";
}

TEST(ClearPlanState, EmptiesAnalysisPlanAndOverrides) {
  const AppState state = state_with_analysis();
  replace_plan(state, std::make_shared<const OrganizationPlan>(plan_with_id("p")));
  state.overrides->lock()->excluded_indices.insert(3);
  clear_plan_state(state);
  EXPECT_FALSE(has_analysis(state));
  EXPECT_EQ(current_plan(state), nullptr);
  EXPECT_EQ(*state.overrides->lock(), PlanOverrides{});
  // With the analysis gone, a rebuild has no input and gives NoActivePlan.
  EXPECT_TRUE(rebuild_active_plan(state).error().is<errors::NoActivePlan>());
}

TEST(VaultPassword, ReplacedAndCopied) {
  const AppState state = make_app_state(AppPaths{}, AppSettings{});
  EXPECT_EQ(current_vault_password(state), std::nullopt);
  set_vault_password(state, SecretText("correct horse"));
  // The second set replaces the first, so only the latest password is read back.
  set_vault_password(state, SecretText("battery staple"));
  auto copy = current_vault_password(state);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->view(), "battery staple");
  set_vault_password(state, std::nullopt);
  EXPECT_EQ(current_vault_password(state), std::nullopt);
  // Clearing the stored password does not touch a copy taken before.
  EXPECT_EQ(copy->view(), "battery staple") << "a copy taken earlier is the caller's own";
}

TEST(SecretText, MovedFromHoldsNothing) {
  SecretText a("s3cret-password-longer-than-sso");
  SecretText b(std::move(a));
  // The moved-from object is checked on purpose: a move must leave the source empty.
  EXPECT_EQ(a.view(), "");  // NOLINT(bugprone-use-after-move): the wipe is what is tested
  // A short secret covers the small-string case, where the text sits inside the object rather than
  // in a separate buffer.
  SecretText c("short");
  SecretText d = std::move(c);
  EXPECT_EQ(c.view(), "");  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(d.view(), "short");
  // Copy assignment gives an equal text and leaves the source as it was.
  d = b;
  EXPECT_EQ(d.view(), "s3cret-password-longer-than-sso");
}

// A deorganize or an undo withdraws the plan only when it moved one of the
// plan's own files: away from its place, or something onto it.
TEST(WithdrawPlanMovedBy, OnlyAMoveOfAPlannedFileWithdrawsThePlan) {
  struct Case {
    const char* name;
    const char* gone;
    const char* made;
    bool withdrawn;
  };
  // The plan holds /in/nested/a.txt and b.txt. Removing "/in/nested" does not withdraw it, because
  // paths are matched whole, never by a folder prefix.
  const Case kCases[] = {
      {"a planned file moved away", "/in/nested/a.txt", nullptr, true},
      {"a planned file's place taken, spelled apart", nullptr, "/in//nested/./b.txt", true},
      {"a file beside the plan's moved", "/in/nested/c.txt", "/in/c.txt", false},
      {"the folder above removed", "/in/nested", nullptr, false},
      {"nothing moved", nullptr, nullptr, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const AppState state = state_with_analysis();
    OrganizationPlan plan = plan_with_id("shown");
    for (const char* source : {"/in/nested/a.txt", "/in/nested/b.txt"}) plan.items.push_back(PlanItem{.source_path = source});
    replace_plan(state, std::make_shared<const OrganizationPlan>(std::move(plan)));
    // An excluded index is stored so the test can see whether the overrides were emptied.
    state.overrides->lock()->excluded_indices.insert(0);
    OwnChanges changes;
    if (c.gone) changes.gone(c.gone);
    if (c.made) changes.made(c.made);
    // The default real file system is used; /in does not exist, and the calls only record paths.
    EXPECT_EQ(withdraw_plan_moved_by(state, changes), c.withdrawn);
    EXPECT_EQ(current_plan(state) == nullptr, c.withdrawn);
    EXPECT_EQ(has_analysis(state), !c.withdrawn) << "a withdrawn plan cannot be rebuilt from its old analysis";
    EXPECT_EQ(state.overrides->lock()->excluded_indices.empty(), c.withdrawn);
  }
  // A state with no plan makes the call return false, even though the record names a path.
  const AppState empty = make_app_state(AppPaths{}, AppSettings{});
  OwnChanges changes;
  changes.gone("/in/nested/a.txt");
  EXPECT_FALSE(withdraw_plan_moved_by(empty, changes)) << "no plan, nothing to withdraw";
}

// A plan made through a link to a folder (dl-link leads to Downloads) and
// a restore that recorded its moves in the folder's own spelling, or the
// other way round: the paths lead to the same files, and the plan goes.
TEST(WithdrawPlanMovedBy, PathsAreComparedWhereTheyLead) {
  // Each case plans one file, spelled through the folder link or directly, and records the moves
  // in the other spelling.
  struct Case {
    const char* name;
    const char* planned;  // below the temporary folder
    const char* gone;
    const char* made;
    bool withdrawn;
  };
  const Case kCases[] = {
      {"a plan through the link, moves recorded directly", "dl-link/Organized/Images/a.jpg",
       "Downloads/Organized/Images/a.jpg", "Downloads/a.jpg", true},
      {"a plan spelled directly, moves recorded through the link", "Downloads/Organized/Images/a.jpg",
       "dl-link/Organized/Images/a.jpg", "dl-link/a.jpg", true},
      {"a plan through the link, its folder since removed", "dl-link/Organized/Images/a.jpg",
       "Downloads/Organized/Images", nullptr, false},
      {"a plan through the link, another file moved", "dl-link/Organized/Images/a.jpg",
       "Downloads/Organized/Images/b.jpg", "Downloads/b.jpg", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    // The file makes Downloads/Organized/Images exist on disk, so the folder can be resolved where
    // it leads.
    dir.write("Downloads/Organized/Images/keep.txt", "k");
    // dl-link leads to Downloads, so a path through either one names the same files.
    std::filesystem::create_directory_symlink(dir / "Downloads", dir / "dl-link");
    const AppState state = state_with_analysis();
    OrganizationPlan plan = plan_with_id("shown");
    plan.items.push_back(PlanItem{.source_path = (dir / c.planned).string()});
    replace_plan(state, std::make_shared<const OrganizationPlan>(std::move(plan)));
    OwnChanges changes;
    // For the removed-folder case, the path resolves as its parent folder plus the name "Images".
    // That differs from the planned file path, so the plan stays.
    if (c.gone) changes.gone(dir / c.gone);
    if (c.made) changes.made(dir / c.made);
    // The first two cases differ only in spelling, so only comparing where the folders lead
    // withdraws the plan; in the last case the names a.jpg and b.jpg differ, and it stays.
    EXPECT_EQ(withdraw_plan_moved_by(state, changes), c.withdrawn);
    EXPECT_EQ(current_plan(state) == nullptr, c.withdrawn);
  }
}

}  // namespace
}  // namespace ordanex
