/*
 * Tests the settings commands on a state in a temporary directory with fake effect targets:
 * FakeShellMenu records register and unregister calls and can refuse to register, and FakeLauncher
 * records each folder a watcher is started on, refusing "/fails". held() reads the state's
 * settings and stored() the file as the next start would load it, so each test can check that the
 * two agree. The cases cover normalization, refusals, failed writes, the effect decision table,
 * reset, concurrent writers, merging with another window's save, adopting stored settings, and a
 * full run through the command driver.
 */
#include "commands/settings_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "fs/faulty_file_system.hpp"
#include "settings/settings_json.hpp"
#include "commands/driver_runs.hpp"
#include "commands/preset_commands.hpp"
#include "storage/settings_file.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using testing::TempDir;

// Records what the file-manager entry was asked to do.
class FakeShellMenu final : public ShellMenuIntegration {
 public:
  // The call is recorded before the failure, so a refused registration still appears in `calls`;
  // the entry counts as installed only after success.
  Status register_menu(const std::filesystem::path& program) override {
    std::lock_guard lock(mutex_);
    calls.push_back("register " + program.string());
    if (fail_register) return fail(errors::Internal{"Registry command failed"});
    installed_ = true;
    return {};
  }
  Status unregister_menu() override {
    std::lock_guard lock(mutex_);
    calls.push_back("unregister");
    installed_ = false;
    return {};
  }
  bool installed() const override { return installed_; }

  std::vector<std::string> calls;
  bool fail_register = false;

 private:
  std::mutex mutex_;
  bool installed_ = false;
};

// Records the folders watchers were started on; "/fails" cannot be watched.
class FakeLauncher final : public WatcherLauncher {
 public:
  // The folder is recorded before "/fails" is refused, so a failed start still appears in
  // `starts`.
  Result<std::unique_ptr<DirectoryWatcher>> start(const std::filesystem::path& folder,
                                                  std::shared_ptr<const OwnChanges>) override {
    std::lock_guard lock(mutex_);
    starts.push_back(folder.string());
    if (folder == "/fails") return fail(errors::Internal{"No space left for watches"});
    return std::make_unique<DirectoryWatcher>();
  }
  std::vector<std::string> starts;

 private:
  std::mutex mutex_;
};

// The compact JSON form, the text a page sends as the `settings` argument.
std::string compact(const AppSettings& settings) {
  std::string out;
  serialize_settings(settings, JsonWriter::Style::kCompact, out);
  return out;
}

class SettingsCommandsTest : public ::testing::Test {
 protected:
  SettingsCommandsTest()
      : state_(make_app_state(AppPaths{dir_ / "config", dir_ / "data", dir_ / "data/sessions", dir_ / "logs"},
                              default_settings())) {}

  const std::filesystem::path& config_dir() const { return state_.paths->config_dir; }
  AppSettings held() const { return current_settings(state_); }
  // settings.json as the next start would read it.
  std::optional<AppSettings> stored() const {
    if (!std::filesystem::exists(config_dir() / "settings.json")) return std::nullopt;
    return load_settings_file(config_dir());
  }

  // Goes through the text overload, so argument reading is part of every save made here.
  std::expected<AppSettings, SaveSettingsFailure> save(std::string_view json, FileSystem& fs = real_file_system()) {
    return save_settings(state_, json, targets_, fs);
  }
  std::expected<AppSettings, SaveSettingsFailure> save(const AppSettings& settings) { return save(compact(settings)); }

  TempDir dir_;
  AppState state_;
  FakeShellMenu shell_;
  FakeLauncher launcher_;
  // A fixed program path; EffectsFollowTheDecisionTable replaces the lookup per case.
  SettingsEffectTargets targets_{shell_, launcher_, [] { return Result<std::filesystem::path>("/usr/bin/ordanex"); }};
};

// The test expects max_depth 1000 brought down to 64, the root name trimmed, and the theme "Dark"
// replaced by "light".
TEST_F(SettingsCommandsTest, SavesTheNormalisedRecordToFileAndStateAndReplies) {
  AppSettings sent = default_settings();
  sent.max_depth = 1000;
  sent.organized_root_name = "  Sorted ";
  sent.theme = "Dark";
  auto reply = save(sent);
  ASSERT_TRUE(reply);
  AppSettings expected = sent;
  expected.max_depth = 64;
  expected.organized_root_name = "Sorted";
  expected.theme = "light";
  EXPECT_EQ(*reply, expected);
  EXPECT_EQ(held(), expected);
  EXPECT_EQ(stored(), expected);
}

// Two failures are argument rejections answered as plain text, three are normalization errors
// answered as IPC JSON; none may change the held settings, create the file or touch the menu or
// the watcher.
TEST_F(SettingsCommandsTest, RefusalsChangeNothing) {
  AppSettings bad_pattern = default_settings();
  bad_pattern.skip_filename_patterns = {"("};
  AppSettings relative_output = default_settings();
  relative_output.output_mode = OutputMode::kCustom;
  relative_output.custom_output_dir = "out";
  AppSettings relative_watch = default_settings();
  relative_watch.watch_enabled = true;
  relative_watch.watch_folder = "Inbox";
  relative_watch.shell_integration_enabled = true;
  struct Case {
    const char* name;
    std::string json;
    std::string expected;
  };
  const Case kCases[] = {
      {"an argument that is no record", R"("x")",
       R"(invalid args `settings` for command `save_settings`: invalid type: string "x", expected struct AppSettings)"},
      {"a missing field", "{}", "invalid args `settings` for command `save_settings`: missing field `maxDepth`"},
      {"a pattern that does not compile", compact(bad_pattern),
       R"({"code":"INVALID_INPUT","details":null,"hint":null,"message":"Invalid input: Invalid regex \"(\": missing ): ("})"},
      {"a relative output folder", compact(relative_output),
       R"({"code":"INVALID_INPUT","details":null,"hint":null,"message":"Invalid input: The destination folder must be an absolute path: out"})"},
      {"a relative watched folder: neither watched nor the menu touched", compact(relative_watch),
       R"({"code":"INVALID_INPUT","details":null,"hint":null,"message":"Invalid input: The watch folder must be an absolute path: Inbox"})"},
  };
  for (const Case& c : kCases) {
    auto reply = save(c.json);
    ASSERT_FALSE(reply) << c.name;
    // Each failure kind is turned into the text the command layer would send for it.
    const std::string text = std::visit(
        [](const auto& failure) {
          if constexpr (std::is_same_v<std::decay_t<decltype(failure)>, ArgumentRejection>) {
            return failure.text("save_settings");
          } else {
            return error_to_ipc(failure);
          }
        },
        reply.error());
    EXPECT_EQ(text, c.expected) << c.name;
    EXPECT_EQ(held(), default_settings()) << c.name;
    EXPECT_EQ(stored(), std::nullopt) << c.name;
  }
  // Normalization refuses the relative watched folder before any effect, so even with the menu
  // switched on it is never registered.
  EXPECT_TRUE(shell_.calls.empty());
  EXPECT_TRUE(launcher_.starts.empty());
}

TEST_F(SettingsCommandsTest, AFailedWriteLeavesFileAndHeldSettingsAsTheyWere) {
  AppSettings first = default_settings();
  first.max_depth = 3;
  ASSERT_TRUE(save(first));

  AppSettings second = first;
  second.max_depth = 4;
  second.watch_enabled = true;
  second.watch_folder = "/w";
  FaultyFileSystem fs;
  // The first rename fails with ENOSPC, so the new record is never put in place of the file.
  fs.fail_nth(FsOp::kRename, 1, ENOSPC);
  auto reply = save(compact(second), fs);
  ASSERT_FALSE(reply);
  EXPECT_TRUE(std::holds_alternative<AppError>(reply.error()));
  EXPECT_EQ(held(), first);
  EXPECT_EQ(stored(), first);
  // Watching "/w" would have started a watcher; none started, so no effect ran.
  EXPECT_TRUE(launcher_.starts.empty()) << "no effect runs for a save that did not happen";
}

// The file-manager entry and the watched folder after a save, from the
// settings before, the settings sent and the folder being watched.
TEST_F(SettingsCommandsTest, EffectsFollowTheDecisionTable) {
  struct Case {
    const char* name;
    bool shell_before, shell_after;
    bool watch_before;
    std::optional<std::string> folder_before;
    bool watch_after;
    std::optional<std::string> folder_after;
    bool watching_now;  // a watcher runs on folder_before when the save starts
    bool register_fails;
    bool path_lookup_fails;
    std::vector<std::string> shell_calls;
    std::vector<std::string> starts;
    bool watched_after;
    const char* error;  // nullptr: the save succeeds
  };
  // Read from the rows: the entry is registered only when switched on and removed only when
  // switched off; a failed registration or path lookup ends the save before the watch; a watcher
  // starts when the trimmed folder changes, nothing is watched now, or watch was off; a blank or
  // missing folder neither starts nor stops one; a folder that cannot be watched is no failure.
  const Case kCases[] = {
      {"entry switched on",
       false,
       true,
       false,
       {},
       false,
       {},
       false,
       false,
       false,
       {"register /usr/bin/ordanex"},
       {},
       false,
       nullptr},
      {"entry switched off",
       true,
       false,
       false,
       {},
       false,
       {},
       false,
       false,
       false,
       {"unregister"},
       {},
       false,
       nullptr},
      {"entry left on", true, true, false, {}, false, {}, false, false, false, {}, {}, false, nullptr},
      {"a failed install ends the save before the watcher",
       false,
       true,
       false,
       {},
       true,
       "/w",
       false,
       true,
       false,
       {"register /usr/bin/ordanex"},
       {},
       false,
       "Internal error: Registry command failed"},
      {"the program's path cannot be found",
       false,
       true,
       false,
       {},
       false,
       {},
       false,
       false,
       true,
       {},
       {},
       false,
       "Internal error: No such file or directory"},
      {"watch switched on, folder trimmed",
       false,
       false,
       false,
       {},
       true,
       " /w\t",
       false,
       false,
       false,
       {},
       {"/w"},
       true,
       nullptr},
      {"same folder already watched", false, false, true, "/w", true, "/w", true, false, false, {}, {}, true, nullptr},
      {"same folder, but nothing watched now",
       false,
       false,
       true,
       "/w",
       true,
       "/w",
       false,
       false,
       false,
       {},
       {"/w"},
       true,
       nullptr},
      {"same folder, watch was off",
       false,
       false,
       false,
       "/w",
       true,
       "/w",
       true,
       false,
       false,
       {},
       {"/w"},
       true,
       nullptr},
      {"folder changed", false, false, true, "/w", true, "/v", true, false, false, {}, {"/v"}, true, nullptr},
      {"folder differs only by blanks",
       false,
       false,
       true,
       "/w",
       true,
       "/w ",
       true,
       false,
       false,
       {},
       {"/w"},
       true,
       nullptr},
      {"blank folder: nothing started or stopped",
       false,
       false,
       true,
       "/w",
       true,
       "  ",
       true,
       false,
       false,
       {},
       {},
       true,
       nullptr},
      {"no folder: nothing started or stopped",
       false,
       false,
       false,
       {},
       true,
       {},
       false,
       false,
       false,
       {},
       {},
       false,
       nullptr},
      {"watch switched off stops", false, false, true, "/w", false, "/w", true, false, false, {}, {}, false, nullptr},
      {"watch left off stops nothing",
       false,
       false,
       false,
       "/w",
       false,
       "/w",
       true,
       false,
       false,
       {},
       {},
       true,
       nullptr},
      {"a folder that cannot be watched is no failure",
       false,
       false,
       false,
       {},
       true,
       "/fails",
       false,
       false,
       false,
       {},
       {"/fails"},
       false,
       nullptr},
  };
  // Each case first sets file and held settings to `before` directly, so only the save under test
  // runs effects.
  for (const Case& c : kCases) {
    AppSettings before = default_settings();
    before.shell_integration_enabled = c.shell_before;
    before.watch_enabled = c.watch_before;
    before.watch_folder = c.folder_before;
    // As a save of `before` leaves them, without its effects.
    ASSERT_TRUE(save_settings_file(config_dir(), before));
    *state_.settings->lock() = before;
    // Every case starts with no watcher, then starts one on folder_before when the row says one
    // runs.
    stop_watcher(*state_.watch);
    if (c.watching_now) {
      ASSERT_TRUE(start_watcher(*state_.watch, launcher_, *c.folder_before));
    }
    shell_.calls.clear();
    shell_.fail_register = c.register_fails;
    launcher_.starts.clear();
    // The lambda captures `c` by reference; it stays valid because each case's save finishes
    // inside this iteration.
    targets_.executable_path = [&c]() -> Result<std::filesystem::path> {
      if (c.path_lookup_fails) return fail(errors::Internal{"No such file or directory"});
      return std::filesystem::path("/usr/bin/ordanex");
    };

    AppSettings after = default_settings();
    after.shell_integration_enabled = c.shell_after;
    after.watch_enabled = c.watch_after;
    after.watch_folder = c.folder_after;
    auto reply = save(after);

    const std::string outcome = reply ? "ok" : format_app_error(std::get<AppError>(reply.error()));
    EXPECT_EQ(outcome, c.error == nullptr ? "ok" : c.error) << c.name;
    // Held settings equal `after` even in error rows: failures after the swap keep the new
    // settings.
    EXPECT_EQ(held(), after) << c.name << ": failures after the swap keep the new settings";
    EXPECT_EQ(shell_.calls, c.shell_calls) << c.name;
    EXPECT_EQ(launcher_.starts, c.starts) << c.name;
    EXPECT_EQ(current_watch_folder(*state_.watch).has_value(), c.watched_after) << c.name;
  }
}

// The reset must write and hold the defaults and log once, yet leave the menu alone and the
// watcher on "/w".
TEST_F(SettingsCommandsTest, ResetWritesAndHoldsTheDefaultsAndLeavesTheDesktopAlone) {
  AppSettings custom = default_settings();
  custom.watch_enabled = true;
  custom.watch_folder = "/w";
  custom.shell_integration_enabled = true;
  ASSERT_TRUE(save(custom));
  shell_.calls.clear();
  launcher_.starts.clear();

  log::ScopedCapture capture;
  auto reply = reset_settings(state_);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, default_settings());
  EXPECT_EQ(held(), default_settings());
  EXPECT_EQ(stored(), default_settings());
  const auto events = capture.with_message("settings reset to defaults");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "quorvane_lib::commands");
  EXPECT_TRUE(shell_.calls.empty());
  EXPECT_EQ(current_watch_folder(*state_.watch), std::filesystem::path("/w"));

  FaultyFileSystem fs;
  // The first rename fails, so the reset neither writes nor swaps: the custom record stays held
  // and stored.
  fs.fail_nth(FsOp::kRename, 1, EIO);
  ASSERT_TRUE(save(custom));
  EXPECT_FALSE(reset_settings(state_, fs));
  EXPECT_EQ(held(), custom);
  EXPECT_EQ(stored(), custom);
}

// Holds the first write of settings.json in each round back before its
// swap (the event is logged between the two), long enough for the other
// writers to write and swap: unless writers are kept in sequence, the first
// to write is then the last to swap.
class SlowAfterSettingsWrite final : public log::Sink {
 public:
  // Only the "settings saved" event matters; it is logged between the file write and the swap, so
  // delaying it holds the writer between those two steps.
  void write(const log::Event& event) override {
    if (event.message != "settings saved") return;
    // fetch_add gives the prior count, so only the first write of a round sleeps the 30 ms.
    if (writes_.fetch_add(1) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // Lets the next round's first writer be delayed again.
  void next_round() { writes_ = 0; }

 private:
  std::atomic<int> writes_{0};
};

// Saves, resets and preset applications racing each other: whatever order
// they finish in, settings.json holds exactly the record the state holds.
TEST_F(SettingsCommandsTest, ConcurrentWritersLeaveFileAndHeldSettingsEqual) {
  const std::string preset_id = list_presets(state_).front().id;
  // A builder that returns an empty plan, so applying a preset needs no analysis work.
  const auto no_plan = [](const auto&, const auto&, const auto&) -> Result<OrganizationPlan> {
    return OrganizationPlan{};
  };
  auto slow = std::make_shared<SlowAfterSettingsWrite>();
  // The sink is added for every logger in the process and removed after the last round.
  log::add_sink(slow);
  for (int round = 0; round < 10; ++round) {
    slow->next_round();
    // All four threads wait at the latch and start together.
    std::latch start(4);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&, t] {
        start.arrive_and_wait();
        // Thread 0 applies a preset, 1 resets, 2 and 3 save max_depth round*10+t, so each round
        // has four distinct writers.
        if (t == 0) {
          EXPECT_TRUE(apply_preset(state_, preset_id, no_plan));
        } else if (t == 1) {
          EXPECT_TRUE(reset_settings(state_));
        } else {
          AppSettings mine = default_settings();
          mine.max_depth = static_cast<std::uint64_t>(round * 10 + t);
          EXPECT_TRUE(save_settings(state_, compact(mine), targets_));
        }
      });
    }
    for (std::thread& w : writers) w.join();
    // After all threads finish, the file must hold exactly the record the state holds.
    EXPECT_EQ(stored(), held()) << "round " << round;
  }
  log::remove_sink(slow);
}

}  // namespace
}  // namespace ordanex

namespace ordanex {
namespace {

// Another window saved while this one held an older record: this window's
// save changes only what its user changed, and the other's choice of
// watched folder stays, in the reply, the file and the settings held.
TEST_F(SettingsCommandsTest, ASaveKeepsWhatAnotherWindowSavedSince) {
  // This window saves watching "/a", which starts a watcher on "/a".
  AppSettings mine = default_settings();
  mine.watch_enabled = true;
  mine.watch_folder = "/a";
  ASSERT_TRUE(save(mine));

  AppSettings theirs = mine;
  theirs.watch_folder = "/b";
  theirs.max_depth = 9;
  // The other window's save is written only to the file; the state still holds `mine`.
  ASSERT_TRUE(save_settings_file(config_dir(), theirs));

  AppSettings edited = mine;
  edited.theme = "dark";
  // No edited-from record, so the base is the held `mine`; only the theme differs from it and is
  // laid over `theirs`.
  auto reply = save(edited);
  ASSERT_TRUE(reply);
  AppSettings expected = theirs;
  expected.theme = "dark";
  EXPECT_EQ(*reply, expected);
  EXPECT_EQ(held(), expected);
  EXPECT_EQ(stored(), expected);
  // The effects compare the previous held record ("/a") with the merged one ("/b"), so a second
  // watcher starts on "/b".
  EXPECT_EQ(launcher_.starts, (std::vector<std::string>{"/a", "/b"})) << "the watch follows the record saved";
  EXPECT_EQ(current_watch_folder(*state_.watch), std::filesystem::path("/b"));

  // A field both windows changed takes this window's value.
  AppSettings other = expected;
  // Both windows change the theme; the field differs from this save's base, so this window's
  // "forest" is the one written.
  other.theme = "ocean";
  ASSERT_TRUE(save_settings_file(config_dir(), other));
  AppSettings again = expected;
  again.theme = "forest";
  auto second = save(again);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->theme, "forest");
}

// settings.json changed by another window: a record that differs is taken
// and the watch follows it; the same record again, or an unreadable file,
// changes nothing.
TEST_F(SettingsCommandsTest, SettingsAnotherWindowSavedAreTakenAndTheWatchFollows) {
  AppSettings on = default_settings();
  on.watch_enabled = true;
  on.watch_folder = "/a";
  ASSERT_TRUE(save(on));
  ASSERT_EQ(current_watch_folder(*state_.watch), std::filesystem::path("/a"));

  struct Step {
    const char* name;
    std::optional<AppSettings> written;  // none: an unreadable file
    bool taken;
    std::optional<std::filesystem::path> watched;
  };
  AppSettings moved = on;
  moved.watch_folder = "/b";
  AppSettings off = moved;
  off.watch_enabled = false;
  AppSettings themed = off;
  themed.theme = "dark";
  // Four steps change the held settings; the same record again and the unreadable file change
  // nothing.
  const Step kSteps[] = {
      {"moved", moved, true, "/b"},
      {"the same again", moved, false, "/b"},
      {"switched off", off, true, std::nullopt},
      {"an unreadable file", std::nullopt, false, std::nullopt},
      {"another theme", themed, true, std::nullopt},
      {"switched on", on, true, "/a"},
  };
  log::ScopedCapture capture;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    if (step.written) {
      ASSERT_TRUE(save_settings_file(config_dir(), *step.written));
    } else {
      // Not valid JSON, so read_settings_file gives none and the held settings stay.
      dir_.write("config/settings.json", "{not json");
    }
    const AppSettings before = held();
    auto taken = adopt_stored_settings(state_, launcher_);
    EXPECT_EQ(taken.has_value(), step.taken);
    EXPECT_EQ(held(), step.taken ? *step.written : before);
    EXPECT_EQ(current_watch_folder(*state_.watch), step.watched);
  }
  // One log line for each of the four records taken.
  EXPECT_EQ(capture.with_message("settings saved in another window taken").size(), 4u);
}

// A window whose core has taken another window's save (its settings
// follower) while its page still shows the record before it: the page's
// save names the record it edited, and only what differs from that is
// laid over the stored one.
TEST_F(SettingsCommandsTest, ASaveChangesOnlyWhatDiffersFromTheRecordThePageEdited) {
  // The page shows the defaults while the state, after adopting, holds the other window's dark
  // theme.
  AppSettings shown = default_settings();
  ASSERT_TRUE(save(shown));
  AppSettings theirs = shown;
  theirs.theme = "dark";
  ASSERT_TRUE(save_settings_file(config_dir(), theirs));
  ASSERT_TRUE(adopt_stored_settings(state_, launcher_));

  struct Case {
    const char* name;
    std::function<void(AppSettings&)> edit;  // this window's change, on the record it shows
    std::function<void(AppSettings&)> expect;  // laid over theirs
  };
  const Case kCases[] = {
      {"another field", [](AppSettings& s) { s.max_depth = 3; }, [](AppSettings& s) { s.max_depth = 3; }},
      {"the same field", [](AppSettings& s) { s.theme = "ocean"; }, [](AppSettings& s) { s.theme = "ocean"; }},
      {"nothing", [](AppSettings&) {}, [](AppSettings&) {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case first brings file and state back to `theirs`; a save with no base equal to the
    // stored record is written whole.
    ASSERT_TRUE(save_settings_file(config_dir(), theirs));
    ASSERT_TRUE(save_settings(state_, clone_settings(theirs), targets_));  // held and stored: theirs
    AppSettings edited = shown;
    c.edit(edited);
    AppSettings expected = theirs;
    c.expect(expected);
    // The page's edit is compared with `shown`: in "nothing" no field differs, so `theirs` stays
    // with its dark theme; in "the same field" the theme differs from shown and "ocean" wins.
    auto reply = save_settings(state_, clone_settings(edited), targets_, shown);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, expected);
    EXPECT_EQ(held(), expected);
    EXPECT_EQ(stored(), expected);
  }
}

// The same through the command, as the page calls it: the record and the
// record it was edited from.
TEST(SaveSettingsCommand, TheRecordThePageEditedFromKeepsAChangeItHadNotShown) {
  // Two driver runs on one home folder: the second core reads the first run's record at start,
  // while its page still sends the older `shown` as "base".
  TempDir home;
  AppSettings shown = default_settings();
  AppSettings theirs = shown;
  theirs.theme = "dark";
  AppSettings edited = shown;
  edited.max_depth = 3;
  // The encoded record is dereferenced unchecked, so encoding is expected to succeed for these
  // records.
  const auto json = [](const AppSettings& s) { return *encode_settings_response(s); };
  // The other window's save, then this window's: its core reads theirs at
  // its start, as its follower would take it.
  (void)driver_runs::run_driver(home.path(), {driver_runs::call("save_settings", R"({"settings":)" + json(theirs) + "}")});
  const auto output = driver_runs::run_driver(
      home.path(),
      {driver_runs::call("save_settings", R"({"settings":)" + json(edited) + R"(,"base":)" + json(shown) + "}"),
       driver_runs::call("get_settings")});
  ASSERT_EQ(output.answers.size(), 2u);
  AppSettings expected = theirs;
  expected.max_depth = 3;
  // Both the save and the following get_settings must answer the merged record in the same
  // envelope.
  const std::string reply = R"({"reply":)" + json(expected) + "}";
  EXPECT_EQ(output.answers[0], reply);
  EXPECT_EQ(output.answers[1], reply);
}

}  // namespace
}  // namespace ordanex
