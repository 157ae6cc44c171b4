/*
 * Checks which folder the tray quick organize picks, how it refuses stored text that is not
 * absolute, and how its payload escapes the folder as JSON.
 */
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
    const char* refusal = nullptr;  // the reason when the stored folder is refused
  };
  // The refusal messages quote the trimmed text (" ~/Sorted " appears as ~/Sorted), while an
  // accepted stored text comes back untouched, spaces included.
  const Case cases[] = {
      {"stored folder wins over the launch folder", "/home/u/Downloads", "/tmp/x", "/home/u/Downloads"},
      {"launch folder when none is stored", std::nullopt, "/tmp/x", "/tmp/x"},
      {"an empty stored text is used as stored", "", "/tmp/x", ""},
      {"a blank stored text is used as stored", " \t", "/tmp/x", " \t"},
      {"stored text is not trimmed", " /a ", std::nullopt, " /a "},
      {"neither: no folder", std::nullopt, std::nullopt, std::nullopt},
      {"a relative stored folder is refused, not taken from the working folder", "Sorted", "/tmp/x", std::nullopt,
       "The tray quick organize folder must be an absolute path: Sorted"},
      {"a home folder shorthand is no absolute path", " ~/Sorted ", "/tmp/x", std::nullopt,
       "The tray quick organize folder must be an absolute path: ~/Sorted"},
      {"the parent folder", "..", std::nullopt, std::nullopt,
       "The tray quick organize folder must be an absolute path: .."},
  };
  for (const Case& c : cases) {
    AppSettings settings = default_settings();
    settings.tray_quick_folder = c.tray_folder;
    // Each case gets a fresh state, so settings and the launch folder from one case cannot leak
    // into the next.
    AppState state = make_app_state(AppPaths{}, settings);
    *state.launch_folder->lock() = c.launch_folder;
    const Result<std::optional<std::string>> folder = tray_quick_folder(state);
    // A case with a refusal expects an InvalidInput error, whose formatted text puts "Invalid
    // input: " before the reason.
    if (c.refusal != nullptr) {
      ASSERT_FALSE(folder.has_value()) << c.name;
      EXPECT_EQ(format_app_error(folder.error()), std::string("Invalid input: ") + c.refusal) << c.name;
    } else {
      ASSERT_TRUE(folder.has_value()) << c.name << ": " << format_app_error(folder.error());
      EXPECT_EQ(*folder, c.expected) << c.name;
    }
  }
}

TEST(TrayQuickFolderTest, PayloadHasAutoExecuteFirstAndTheFolderEscaped) {
  // Quotes and the backslash are escaped, while the non-ASCII letter is kept as it is.
  EXPECT_EQ(tray_organize_payload("/home/u/My \"Files\"\\ä"),
            "{\"autoExecute\":true,\"folder\":\"/home/u/My \\\"Files\\\"\\\\ä\"}");
  // An empty folder still gives a quoted empty string, not null.
  EXPECT_EQ(tray_organize_payload(""), "{\"autoExecute\":true,\"folder\":\"\"}");
}

}  // namespace
}  // namespace ordanex
