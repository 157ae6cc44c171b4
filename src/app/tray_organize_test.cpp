#include "app/tray_organize.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

TEST(TrayQuickFolderTest, PrefersTheStoredFolderThenTheLaunchFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> tray_folder;
    std::optional<std::string> launch_folder;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"stored folder wins over the launch folder", "/home/u/Downloads", "/tmp/x", "/home/u/Downloads"},
      {"launch folder when none is stored", std::nullopt, "/tmp/x", "/tmp/x"},
      {"an empty stored text is used as stored", "", "/tmp/x", ""},
      {"stored text is not trimmed", " /a ", std::nullopt, " /a "},
      {"neither: no folder", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    AppSettings settings = default_settings();
    settings.tray_quick_folder = c.tray_folder;
    AppState state = make_app_state(AppPaths{}, settings);
    *state.launch_folder->lock() = c.launch_folder;
    EXPECT_EQ(tray_quick_folder(state), c.expected) << c.name;
  }
}

TEST(TrayQuickFolderTest, PayloadHasAutoExecuteFirstAndTheFolderEscaped) {
  EXPECT_EQ(tray_organize_payload("/home/u/My \"Files\"\\ä"),
            "{\"autoExecute\":true,\"folder\":\"/home/u/My \\\"Files\\\"\\\\ä\"}");
  EXPECT_EQ(tray_organize_payload(""), "{\"autoExecute\":true,\"folder\":\"\"}");
}

}  // namespace
}  // namespace ordanex
