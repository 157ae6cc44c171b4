/*
 * Checks the exact JSON that get_app_info_reply writes for one AppState in two conditions. The
 * first has a watch named in the settings but no watcher running. The second has a watcher on a
 * relative path that is not valid UTF-8, the busy flag set, a launch folder, and the shell entry
 * registered.
 */
#include "commands/info_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/desktop_services.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

// Puts the four folders below one root, so the expected text can spell each of them as the root
// plus a fixed suffix.
AppPaths paths_below(const std::filesystem::path& root) {
  return AppPaths{root / "config", root / "data", root / "data" / "sessions", root / "logs"};
}

class IdleWatcher final : public DirectoryWatcher {};

TEST(GetAppInfo, ReportsTheRunningStateNotTheSettings) {
  testing::TempDir dir;
  const std::string root = dir.path().string();
  auto shell_menu = make_memory_shell_menu();

  // The settings name a watched folder, but no watcher runs.
  AppSettings settings = default_settings();
  settings.watch_enabled = true;
  settings.watch_folder = "/home/u/Downloads";
  AppState state = make_app_state(paths_below(dir.path()), settings);
  // watchFolder is null although the settings name a folder, because the reply reads the running
  // watcher and not the setting.
  EXPECT_EQ(get_app_info_reply(state, *shell_menu),
            fmt::format(R"x({{"version":"1.0.0","configDir":"{0}/config","dataDir":"{0}/data",)x"
                        R"x("sessionsDir":"{0}/data/sessions","logDir":"{0}/logs","busy":false,)x"
                        R"x("launchFolder":null,"watchFolder":null,"shellInstalled":false}})x",
                        root));

  // A running watch on a folder whose name is not UTF-8, a long operation,
  // a launch folder and an installed entry.
  *state.watch->current.lock() = {std::make_unique<IdleWatcher>(), std::filesystem::path("rel/caf\xE9")};
  state.busy_flag->store(true);
  *state.launch_folder->lock() = "/home/u/Pictures";
  ASSERT_TRUE(shell_menu->register_menu("/usr/bin/ordanex"));
  // The lone 0xE9 byte is not valid UTF-8, so the reply writes U+FFFD in its place.
  EXPECT_EQ(get_app_info_reply(state, *shell_menu),
            fmt::format(R"x({{"version":"1.0.0","configDir":"{0}/config","dataDir":"{0}/data",)x"
                        R"x("sessionsDir":"{0}/data/sessions","logDir":"{0}/logs","busy":true,)x"
                        R"x("launchFolder":"/home/u/Pictures","watchFolder":"rel/caf)x"
                        "\xEF\xBF\xBD"
                        R"x(","shellInstalled":true}})x",
                        root));
}

}  // namespace
}  // namespace ordanex
