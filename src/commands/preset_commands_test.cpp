/*
 * Tests the preset commands against a temporary config directory on the real file system. A
 * fault-injecting file system is used for failed writes, and child processes are used for
 * concurrent saves. The fixture builds an AppState with default settings and provides helpers to
 * read the store from disk, to set the in-memory settings and to append presets directly to the
 * store. Each test checks the command's result together with what ends up in presets.json,
 * settings.json and the state.
 */
#include "commands/preset_commands.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "fs/faulty_file_system.hpp"
#include "fs/test_children.hpp"
#include "storage/presets_store.hpp"
#include "storage/settings_file.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using testing::TempDir;

// A fixed clock lets created_at be compared exactly with rfc3339_local_now(kClock).
const FixedClock kClock{std::chrono::sys_days{std::chrono::year{2024} / 3 / 5}};
// A non-empty hash placed in the held settings, so tests can check that saving copies it and
// applying a preset keeps it.
const std::string kHash = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA";

// Gives the InvalidInput reason so tests can compare exact messages; any other error kind yields
// its formatted text, which then fails those comparisons.
std::string reason_of(const AppError& error) {
  const auto* invalid = error.get_if<errors::InvalidInput>();
  return invalid != nullptr ? invalid->reason : format_app_error(error);
}

class PresetCommandsTest : public ::testing::Test {
 protected:
  // All four paths lie under the test's own temporary directory, so no two tests share files.
  PresetCommandsTest()
      : state_(make_app_state(AppPaths{dir_ / "config", dir_ / "data", dir_ / "data/sessions", dir_ / "logs"},
                              default_settings())) {}

  const std::filesystem::path& config_dir() const { return state_.paths->config_dir; }
  // Loads from disk on every call, so each check sees the latest write rather than a cached copy.
  PresetStore store() const { return load_presets(config_dir()); }
  // Replaces only the in-memory settings; settings.json is not written.
  void hold(const AppSettings& settings) { *state_.settings->lock() = settings; }

  // Adds a preset with the given id and settings straight to the store.
  void add_preset(std::string id, AppSettings settings, std::string name = "p") {
    // A plain load, append and save with no duplicate check, which lets tests build several
    // presets with the same id.
    PresetStore s = store();
    // The creation time is a placeholder string, because no test here reads it for presets added
    // this way.
    s.presets.push_back(SettingsPreset{std::move(id), std::move(name), "", std::move(settings), "t"});
    ASSERT_TRUE(save_presets(config_dir(), s));
  }

  TempDir dir_;
  AppState state_;
};

// The first listing on an empty config directory writes the three built-ins, and later listings
// reuse them.
TEST_F(PresetCommandsTest, TheFirstListingSeedsTheBuiltIns) {
  const auto listed = list_presets(state_, real_file_system(), kClock);
  // The built-ins come in a fixed order, and the tests below rely on the first of them.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "Downloads cleanup");
  EXPECT_EQ(listed[1].name, "Photo library");
  EXPECT_EQ(listed[2].name, "Work documents");
  EXPECT_EQ(listed[1].settings.organized_root_name, "Photos");
  EXPECT_EQ(listed[0].created_at, rfc3339_local_now(kClock));
  // Seeding saves exactly the listed presets and sets no active id.
  EXPECT_EQ(store(), (PresetStore{listed, std::nullopt}));
  // Listing again changes nothing.
  EXPECT_EQ(list_presets(state_), listed);

  // Deleting them all brings them back, with new ids.
  for (const SettingsPreset& preset : listed) ASSERT_TRUE(delete_preset(state_, preset.id));
  // Deleting each preset by id leaves an empty store rather than re-seeding it; only a listing
  // seeds.
  EXPECT_TRUE(store().presets.empty());
  const auto again = list_presets(state_);
  ASSERT_EQ(again.size(), 3u);
  // The re-seeded built-ins get fresh ids, so an id taken from the first seeding no longer names a
  // preset.
  EXPECT_NE(again[0].id, listed[0].id);
}

TEST_F(PresetCommandsTest, ListingSetsACorruptStoreAsideBeforeSeeding) {
  // Truncated JSON that the store cannot parse.
  dir_.write("config/presets.json", "{\"presets\":[{\"id\":\"mine\"");
  EXPECT_EQ(list_presets(state_).size(), 3u);
  // The unreadable content is kept byte for byte under presets.invalid.json before the built-ins
  // replace it.
  EXPECT_EQ(dir_.read("config/presets.invalid.json"), "{\"presets\":[{\"id\":\"mine\"");
}

TEST_F(PresetCommandsTest, SavesTheSettingsInForceUnderATrimmedName) {
  AppSettings held = default_settings();
  held.max_depth = 2;
  held.active_preset_id = "earlier";
  held.sensitive_password_hash = kHash;
  hold(held);
  add_preset("a", default_settings());
  PresetStore before = store();
  before.active_preset_id = "a";
  ASSERT_TRUE(save_presets(config_dir(), before));

  // The name is wrapped in a no-break space and a tab, and the expected "Mine" shows that trimming
  // removes non-ASCII whitespace as well.
  auto saved = save_preset(state_, " \u00a0Mine\t", "  for work  ", real_file_system(), kClock);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->name, "Mine");
  EXPECT_EQ(saved->description, "for work");
  // The held settings, including their active id "earlier" and the password hash, are copied
  // unchanged into the preset.
  EXPECT_EQ(saved->settings, held) << "copied as held, their own active id included";
  EXPECT_EQ(saved->created_at, rfc3339_local_now(kClock));
  // 36 characters is the length of a UUID in text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(saved->id.size(), 36u);

  const PresetStore after = store();
  ASSERT_EQ(after.presets.size(), 2u);
  EXPECT_EQ(after.presets[1], *saved);
  // Saving leaves the store's active id, set to "a" above, unchanged.
  EXPECT_EQ(after.active_preset_id, "a");
  EXPECT_EQ(current_settings(state_), held);
}

TEST_F(PresetCommandsTest, RefusesABlankNameAndUnknownIdsWithoutWriting) {
  // The ideographic space also counts as blank, so the name trims to empty and nothing is written.
  auto blank = save_preset(state_, " \t\u3000", "d");
  ASSERT_FALSE(blank);
  EXPECT_EQ(reason_of(blank.error()), "Preset name cannot be empty");
  EXPECT_FALSE(std::filesystem::exists(config_dir() / "presets.json"));

  auto deleted = delete_preset(state_, "nope");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(reason_of(deleted.error()), "Preset not found: nope");
  // The trailing space stays part of the id, and the builder must not matter, since the lookup
  // fails first.
  auto applied = apply_preset(state_, "nope ", [](const auto&, const auto&, const auto&) -> Result<OrganizationPlan> {
    return OrganizationPlan{};
  });
  ASSERT_FALSE(applied);
  EXPECT_EQ(reason_of(applied.error()), "Preset not found: nope ");
  EXPECT_FALSE(std::filesystem::exists(config_dir() / "presets.json"));
  // Neither file exists after the failed apply, so the failure happened before either write.
  EXPECT_FALSE(std::filesystem::exists(config_dir() / "settings.json"));
}

TEST_F(PresetCommandsTest, DeletingRemovesEveryPresetWithTheIdAndClearsOnlyTheStoresActiveId) {
  add_preset("twin", default_settings(), "one");
  add_preset("other", default_settings(), "two");
  add_preset("twin", default_settings(), "three");
  PresetStore s = store();
  s.active_preset_id = "twin";
  ASSERT_TRUE(save_presets(config_dir(), s));
  AppSettings held = default_settings();
  held.active_preset_id = "twin";
  ASSERT_TRUE(save_settings_file(config_dir(), held));

  ASSERT_TRUE(delete_preset(state_, "twin"));
  const PresetStore after = store();
  ASSERT_EQ(after.presets.size(), 1u);
  // Both twins are gone, and only the preset named "two" with the other id remains.
  EXPECT_EQ(after.presets[0].name, "two");
  EXPECT_EQ(after.active_preset_id, std::nullopt);
  // The active id inside settings.json is left alone by delete.
  EXPECT_EQ(load_settings_file(config_dir()).active_preset_id, "twin");
}

TEST_F(PresetCommandsTest, ApplyingWritesBothIdsKeepsTheHeldHashAndRebuildsTheHeldPlan) {
  AppSettings preset_settings = default_settings();
  preset_settings.organized_root_name = "FromPreset";
  preset_settings.watch_folder = "/p";
  // This hash belongs only to the stored preset; the test expects it not to reach the applied
  // settings.
  preset_settings.sensitive_password_hash = "hash-stored-with-the-preset";
  add_preset("first", default_settings());
  add_preset("chosen", preset_settings);
  // A later preset with the same id, which must not be chosen because apply takes the first match.
  add_preset("chosen", default_settings(), "a later twin");
  AppSettings held = default_settings();
  held.sensitive_password_hash = kHash;
  hold(held);
  *state_.last_analysis->lock() = AnalysisSnapshot{};

  // Records the organized root name each time the builder runs, proving that the re-plan sees the
  // new settings.
  std::vector<std::string> built_with;
  auto applied = apply_preset(state_, "chosen",
                              [&](const auto&, const AppSettings& settings, const auto&) -> Result<OrganizationPlan> {
                                built_with.push_back(settings.organized_root_name);
                                OrganizationPlan plan;
                                plan.id = "rebuilt";
                                return plan;
                              });
  ASSERT_TRUE(applied);
  AppSettings expected = preset_settings;
  expected.active_preset_id = "chosen";
  expected.sensitive_password_hash = kHash;
  // Expected result: the preset's settings with the active id set to "chosen" and the hash that
  // was held before, namely kHash.
  EXPECT_EQ(*applied, expected);
  EXPECT_EQ(current_settings(state_), expected);
  EXPECT_EQ(load_settings_file(config_dir()), expected);
  EXPECT_EQ(store().active_preset_id, "chosen");
  // Applying does not rewrite the preset itself; presets[1] is the first "chosen" entry.
  EXPECT_EQ(store().presets[1].settings.sensitive_password_hash, "hash-stored-with-the-preset")
      << "the stored preset is not changed";
  // The builder runs exactly once, with the applied settings.
  EXPECT_EQ(built_with, std::vector<std::string>{"FromPreset"});
  ASSERT_NE(current_plan(state_), nullptr);
  EXPECT_EQ(current_plan(state_)->id, "rebuilt");
}

TEST_F(PresetCommandsTest, ApplyingABuiltInNeverClearsThePassword) {
  // The id of the first built-in, which seeding creates.
  const std::string id = list_presets(state_).front().id;
  AppSettings held = default_settings();
  held.sensitive_password_hash = kHash;
  hold(held);
  // No analysis is held, so re-planning must not call the builder; ADD_FAILURE catches any call.
  auto applied = apply_preset(state_, id, [](const auto&, const auto&, const auto&) -> Result<OrganizationPlan> {
    ADD_FAILURE() << "nothing to re-plan without an analysis";
    return OrganizationPlan{};
  });
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->sensitive_password_hash, kHash);
  // The built-in's own settings are applied, here year-and-month date grouping, while the hash
  // stays kHash.
  EXPECT_EQ(applied->date_grouping, DateGrouping::kYearMonth);
  EXPECT_EQ(load_settings_file(config_dir()).sensitive_password_hash, kHash);
}

TEST_F(PresetCommandsTest, AFailedSettingsWriteKeepsTheNewActiveIdAndTheHeldSettings) {
  add_preset("p", default_settings());
  AppSettings held = default_settings();
  held.max_depth = 1;
  hold(held);
  // Every rename onto settings.json fails with EIO, so the store is written but the settings write
  // fails.
  FaultyFileSystem fs;
  fs.fail_matching(
      FsOp::kRename, [](const std::filesystem::path& p) { return p.filename() == "settings.json"; }, EIO);
  const auto never = [](const auto&, const auto&, const auto&) -> Result<OrganizationPlan> {
    ADD_FAILURE() << "no re-plan after a failure";
    return OrganizationPlan{};
  };
  // The builder is never called after the failure.
  EXPECT_FALSE(apply_preset(state_, "p", never, fs));
  // The store write happened first, so it keeps the new active id "p" even though the settings
  // write failed.
  EXPECT_EQ(store().active_preset_id, "p");
  // The in-memory settings are the ones held before the call.
  EXPECT_EQ(current_settings(state_), held);

  // A failed write of the store stops before the settings.
  FaultyFileSystem store_fails;
  store_fails.fail_matching(
      FsOp::kRename, [](const std::filesystem::path& p) { return p.filename() == "presets.json"; }, EIO);
  // Clears the active id left by the first run, so the second run shows whether the store is
  // changed.
  ASSERT_TRUE(save_presets(config_dir(), PresetStore{store().presets, std::nullopt}));
  EXPECT_FALSE(apply_preset(state_, "p", never, store_fails));
  // The store rename fails, so the active id stays unset and settings.json is never reached.
  EXPECT_EQ(store().active_preset_id, std::nullopt);
  EXPECT_EQ(current_settings(state_), held);
}

// Two processes saving presets at once (two windows of the program): every
// preset saved by either is in the store afterwards.
TEST_F(PresetCommandsTest, TwoProcessesSavingAtOnceLoseNoPreset) {
  // Each child saves 15 presets, so 30 distinct names are expected in total.
  constexpr int kEach = 15;
  // Each child runs the loop on its own and returns 1 at its first failed save, 0 otherwise.
  fs_testing::TestChildren children(2, [&](int child) {
    for (int i = 0; i < kEach; ++i) {
      if (!save_preset(state_, "p" + std::to_string(child) + "-" + std::to_string(i), "", real_file_system(), kClock)) {
        return 1;
      }
    }
    return 0;
  });
  // Both children must report that every one of their saves succeeded.
  EXPECT_EQ(children.wait(), (std::vector<int>{0, 0}));
  std::set<std::string> names;
  for (const SettingsPreset& preset : store().presets) names.insert(preset.name);
  // 30 distinct names means no child's write replaced presets saved by the other.
  EXPECT_EQ(names.size(), 2u * kEach);
}

}  // namespace
}  // namespace ordanex
