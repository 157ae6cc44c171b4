/*
 * Checks the fixed page policy text and how route_page_call sorts the page's calls. Only the
 * granted plugin: commands on the main window go to the shell. Any other plugin: name, any case or
 * spacing variant of a granted one, and any granted command from another window are refused. A
 * name without the prefix goes to the program's commands whether or not such a command exists.
 */
#include "app/app_config.hpp"

#include <gtest/gtest.h>

#include "app/page_protocol.hpp"

namespace ordanex {

const AssetTable& fixture_assets();

namespace {

TEST(AppConfigTest, PolicyAdmitsOnlyOwnOriginScriptsAndNoAssetSchemePictures) {
  // Built over the test asset table rather than the embedded front end.
  const AppConfig config = app_config_with_assets(fixture_assets());
  EXPECT_EQ(config.content_security_policy,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'");
}

TEST(AppConfigTest, AccessTableGrantsOnlyThePageCommandsOfTheMainWindow) {
  const AppConfig config = app_config_with_assets(fixture_assets());
  struct Case {
    const char* command;
    const char* window;
    CallRoute expected;
  };
  // The grant match is exact: "Window" with a capital letter, a trailing space and the bare prefix
  // are all refused. "no_such_command" still routes to the program's commands.
  const Case cases[] = {
      {"plugin:window|set_theme", "main", CallRoute::kShellCommand},
      {"plugin:dialog|open", "main", CallRoute::kShellCommand},
      {"plugin:event|listen", "main", CallRoute::kShellCommand},
      {"plugin:event|unlisten", "main", CallRoute::kShellCommand},
      {"plugin:reply|part", "main", CallRoute::kShellCommand},
      {"plugin:window|minimize", "main", CallRoute::kRefused},
      {"plugin:window|set_size", "main", CallRoute::kRefused},
      {"plugin:window|close", "main", CallRoute::kRefused},
      {"plugin:dialog|save", "main", CallRoute::kRefused},
      {"plugin:opener|open_path", "main", CallRoute::kRefused},
      {"plugin:Window|set_theme", "main", CallRoute::kRefused},
      {"plugin:window|set_theme ", "main", CallRoute::kRefused},
      {"plugin:", "main", CallRoute::kRefused},
      {"plugin:window|set_theme", "other", CallRoute::kRefused},
      {"get_app_info", "main", CallRoute::kProgramCommand},
      {"apply_plan", "main", CallRoute::kProgramCommand},
      {"no_such_command", "main", CallRoute::kProgramCommand},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(route_page_call(config, c.command, c.window), c.expected) << c.command << " @ " << c.window;
  }
}

}  // namespace
}  // namespace ordanex
