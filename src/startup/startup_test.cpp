/*
 * Drives start_core end to end on the real file system inside temporary home folders, with the
 * environment given as a lambda. One test checks the folders, state, launch folder and log order.
 * One plants a pending journal from a checkpoint left unfinished and checks that start-up folds
 * it. One checks that an empty environment fails at the config folder.
 */
#include "startup/startup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "executor/journal_checkpoint.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;

// Concatenates every file in the logs folder, so the test need not know the log file's name.
std::string read_all_logs(const fs::path& folder) {
  std::string text;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    std::ostringstream out;
    out << in.rdbuf();
    text += out.str();
  }
  return text;
}

TEST(StartCoreTest, PreparesFoldersStateAndLaunchFolderWithoutWritingSettings) {
  testing::TempDir home;
  fs::create_directories(home / "work");
  const std::map<std::string, std::string> vars{{"HOME", home.path().string()},
                                                {"XDG_CONFIG_HOME", (home / "cfg").string()}};
  const EnvironmentLookup env = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(std::string(name));
    return it == vars.end() ? std::nullopt : std::optional(it->second);
  };
  // The program path is not an existing folder here and "--automation" is an option, so the work
  // folder is the launch folder.
  const std::vector<std::string> arguments{"/usr/bin/ordanex", "--automation", (home / "work").string()};
  {
    Result<StartedCore> core = start_core(arguments, env, "1.0.0");
    ASSERT_TRUE(core.has_value()) << format_app_error(core.error());
    const AppPaths& paths = *core->state.paths;
    // XDG_CONFIG_HOME is set and absolute, so config lies under it; data has no XDG value and
    // falls back to HOME/.local/share.
    EXPECT_EQ(paths.config_dir, home / "cfg" / "com.vindrel.ordanex");
    EXPECT_EQ(paths.sessions_dir, home / ".local/share/com.vindrel.ordanex/sessions");
    for (const fs::path& folder : {paths.config_dir, paths.data_dir, paths.sessions_dir, paths.log_dir}) {
      EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
    EXPECT_EQ(*core->state.launch_folder->lock(), (home / "work").string());
    EXPECT_FALSE(core->state.busy_flag->load());
    EXPECT_FALSE(fs::exists(paths.config_dir / "settings.json")) << "defaults are never written back";
    EXPECT_TRUE(fs::exists(paths.config_dir / "presets.json")) << "the built-in presets are seeded";
    EXPECT_NE(core->logging, nullptr);
  }  // the logging session ends: its lines are written out
  // XDG_STATE_HOME is unset, so the logs lie below HOME/.local/state.
  const std::string logs = read_all_logs(home / ".local/state/com.vindrel.ordanex/logs");
  const auto started = logs.find("application started");
  const auto settings = logs.find("settings file not found, using defaults");
  ASSERT_NE(started, std::string::npos) << logs;
  ASSERT_NE(settings, std::string::npos) << logs;
  EXPECT_LT(started, settings) << "the start line comes before the settings events";
  // The version is searched for only from the start line on, so it cannot match an earlier line.
  EXPECT_NE(logs.find("version=\"1.0.0\"", started), std::string::npos) << logs;
}

// A run that died left its newest transfers only in its pending log: the
// next start folds them into the journal, so History lists and undoes them.
TEST(StartCoreTest, FoldsTheJournalOfARunThatDiedIntoItsSession) {
  testing::TempDir home;
  const EnvironmentLookup env = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home.path().string();
    return std::nullopt;
  };
  const fs::path sessions = home / ".local/share/com.vindrel.ordanex/sessions";
  fs::create_directories(sessions);
  const std::string id = "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b";
  SessionJournal journal;
  journal.meta.id = id;
  journal.meta.created_at = "2026-03-05T14:00:00+01:00";
  journal.meta.roots = {"/in"};
  journal.meta.output_root = "/out";
  // A steady clock driven by hand for the checkpoint; each update moves it 100 ms forward.
  std::chrono::milliseconds now{0};
  {
    JournalCheckpoint checkpoint(sessions, real_file_system(),
                                 [&] { return std::chrono::steady_clock::time_point(now); });
    for (int i = 0; i < 3; ++i) {
      journal.entries.push_back(
          JournalEntry{"/in/f" + std::to_string(i), "/out/f" + std::to_string(i), TransferKind::kRename, 1});
      journal.meta.file_count = journal.entries.size();
      journal.meta.total_bytes = journal.entries.size();
      now += std::chrono::milliseconds(100);
      checkpoint.update(journal);
    }
  }  // the process dies here: no finish()
  // The test's precondition: the pending log exists before start-up runs.
  ASSERT_TRUE(fs::exists(pending_journal_path(sessions, id)));

  {
    // Only HOME is set, so every folder falls back below it, which is where the journal was
    // planted.
    Result<StartedCore> core = start_core(std::vector<std::string>{"ordanex"}, env, "1.0.0");
    ASSERT_TRUE(core.has_value()) << format_app_error(core.error());
  }
  auto stored = load_session_journal(sessions, id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->entries.size(), 3u);
  // Folding consumes the pending log: all three entries reach the stored journal and the pending
  // file is gone.
  EXPECT_FALSE(fs::exists(pending_journal_path(sessions, id)));
}

TEST(StartCoreTest, FailsWhenNoFolderCanBeResolved) {
  // With no variable set, config is resolved first, so its AppDir error is the one returned.
  const EnvironmentLookup empty = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  const std::vector<std::string> arguments{"ordanex"};
  Result<StartedCore> core = start_core(arguments, empty, "1.0.0");
  ASSERT_FALSE(core.has_value());
  const auto* dir = core.error().get_if<errors::AppDir>();
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->what, "config");
}

}  // namespace
}  // namespace ordanex
