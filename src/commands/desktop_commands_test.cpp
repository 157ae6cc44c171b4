/*
 * Tests the desktop commands against real services rooted in a temporary folder: reveal through a
 * recording revealer, the scan cache file, the inotify watch and its events, the file-manager
 * entry, and thumbnails. The fixture gives the services a data home under the temporary folder, so
 * installed entries land there. Log captures check which failures are logged and under which
 * context.
 */
#include "commands/desktop_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/scan_cache.hpp"
#include "base/log.hpp"
#include "commands/info_commands.hpp"
#include "commands/settings_commands.hpp"
#include "desktop/jpeg_encoder.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;

// Records each request as the path followed by "(folder)" or "(file)", and fails with `failure`
// when one is set.
class RecordingRevealer final : public PathRevealer {
 public:
  Status reveal(const fs::path& path, bool is_folder) override {
    calls.push_back(path.string() + (is_folder ? " (folder)" : " (file)"));
    if (failure) return fail(*failure);
    return {};
  }
  std::vector<std::string> calls;
  std::optional<AppError> failure;
};

class DesktopCommandsTest : public ::testing::Test {
 protected:
  // The config, data, sessions and logs folders all sit inside the temporary folder.
  AppState make_state(AppSettings settings = default_settings()) {
    return make_app_state(AppPaths{dir_ / "config", dir_ / "data", dir_ / "data" / "sessions", dir_ / "logs"},
                          std::move(settings));
  }
  // Waits for an event whose payload holds `text`; false after a generous
  // deadline.
  bool event_arrives(const std::string& text) {
    // Polls every payload seen so far, every 5 ms; the deadline keeps a lost event from hanging
    // the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& payload : events_->payloads()) {
        if (payload.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Declared before the services, so it is already constructed when services_ is initialized with
  // its share folder.
  testing::TempDir dir_;
  std::shared_ptr<RecordingEventSink> events_ = std::make_shared<RecordingEventSink>();
  DesktopServices services_ = with_default_services(make_linux_desktop_services(events_, dir_ / "share"));
};

TEST_F(DesktopCommandsTest, RevealShowsFoldersAndFilesAndRefusesMissingPaths) {
  const fs::path file = dir_.write("a b/photo.jpg", "x");
  fs::create_symlink(dir_ / "a b", dir_ / "link");
  // Through a linked folder, "link/.." is the link target's parent, not
  // the folder holding the link: there x is a folder, beside the link a file.
  dir_.write("nest/x", "a file beside the link");
  fs::create_directories(dir_ / "real/target");
  fs::create_directories(dir_ / "real/x");
  fs::create_symlink(dir_ / "real/target", dir_ / "nest/link");
  // The temporary folder may itself lie behind a link, so the expected calls are built from its
  // canonical form.
  const fs::path real = fs::canonical(dir_.path());
  struct Case {
    std::string path;
    std::optional<std::string> call;  // none: refused before the revealer is asked
  };
  // The trailing-space case shows the path is not trimmed. The NUL case puts the byte right after
  // an existing folder, so only the NUL check keeps that folder from being revealed.
  const Case kCases[] = {
      {(dir_ / "a b").string(), (real / "a b").string() + " (folder)"},
      {file.string(), (real / "a b/photo.jpg").string() + " (file)"},
      {(dir_ / "link").string(), (real / "a b").string() + " (folder)"},
      {(dir_ / "nest/link/../x").string(), (real / "real/x").string() + " (folder)"},
      {file.string() + " ", std::nullopt},  // not trimmed
      {(dir_ / "missing").string(), std::nullopt},
      {(dir_ / "a b").string() + std::string("\0/missing", 9), std::nullopt},
  };
  log::ScopedCapture capture;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    RecordingRevealer revealer;
    auto revealed = reveal_path(c.path, revealer);
    if (c.call) {
      ASSERT_TRUE(revealed.has_value());
      EXPECT_EQ(revealer.calls, std::vector<std::string>{*c.call});
    } else {
      ASSERT_FALSE(revealed.has_value());
      EXPECT_EQ(format_app_error(revealed.error()), "Path not found: " + c.path);
      EXPECT_TRUE(revealer.calls.empty());
    }
  }
  // Four cases succeed, and each logs the path as received; the second is the file's own
  // unresolved path.
  EXPECT_EQ(capture.with_message("opening path in file explorer").size(), 4u);
  EXPECT_EQ(capture.with_message("opening path in file explorer")[1].field_value("path"), file.string());
  EXPECT_TRUE(capture.with_message("command failed").empty()) << "a missing path is not logged";
}

TEST_F(DesktopCommandsTest, RevealFailureIsLoggedAndReturned) {
  const fs::path file = dir_.write("photo.jpg", "x");
  RecordingRevealer revealer;
  revealer.failure = errors::Io{file, SourceError::custom_io("No application is registered to open folders")};
  log::ScopedCapture capture;
  auto revealed = reveal_path(file.string(), revealer);
  ASSERT_FALSE(revealed.has_value());
  // The revealer's error comes back unchanged and is logged once, under the command's context.
  EXPECT_EQ(revealed.error(), *revealer.failure);
  const auto logged = capture.with_message("command failed");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].field_value("context"), "reveal_path");
}

TEST_F(DesktopCommandsTest, ClearScanCacheLeavesAnEmptyCache) {
  AppState state = make_state();
  // Missing, then holding an entry: both end as a cache without entries.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(clear_scan_cache(state));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "data" / "scan_cache.json"));
    EXPECT_EQ(scan_cache_to_json(load_scan_cache(dir_ / "data")), scan_cache_to_json(ScanCache{}));
    dir_.write("data/scan_cache.json",
               R"({"entries": {"/a.txt": {"size": 1, "modifiedMs": 2, "classification": null}}})");
  }
}

TEST_F(DesktopCommandsTest, StartWatchFolderSwitchesTrimsAndStops) {
  AppState state = make_state();
  fs::create_directories(dir_ / "first");
  fs::create_directories(dir_ / "second");
  // The whitespace and newline around the folder are trimmed, and the second start replaces the
  // first watch.
  ASSERT_TRUE(start_watch_folder(state, *services_.watcher_launcher, "  " + (dir_ / "first").string() + "\n"));
  ASSERT_TRUE(start_watch_folder(state, *services_.watcher_launcher, (dir_ / "second").string()));
  EXPECT_EQ(current_watch_folder(*state.watch), dir_ / "second");

  dir_.write("first/ignored.txt", "x");
  dir_.write("second/seen.txt", "x");
  EXPECT_TRUE(event_arrives("second/seen.txt"));
  // Checked after the second folder's event has arrived: no payload names the file written in the
  // first folder.
  for (const auto& payload : events_->payloads()) {
    EXPECT_EQ(payload.find("ignored.txt"), std::string::npos) << "the first folder is no longer watched";
  }

  // Stopping twice is no error and leaves nothing watched.
  stop_watch_folder(state);
  stop_watch_folder(state);
  EXPECT_EQ(current_watch_folder(*state.watch), std::nullopt);
}

TEST_F(DesktopCommandsTest, StartWatchFolderFailureIsLoggedAndLeavesNothingWatched) {
  AppState state = make_state();
  fs::create_directories(dir_ / "first");
  ASSERT_TRUE(start_watch_folder(state, *services_.watcher_launcher, (dir_ / "first").string()));
  log::ScopedCapture capture;
  // Blank text trims to empty; the other folder is missing. Both fail with the same Internal text,
  // and the watch on "first" is gone afterwards.
  for (const std::string& folder : {std::string("   "), (dir_ / "missing").string()}) {
    auto started = start_watch_folder(state, *services_.watcher_launcher, folder);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(format_app_error(started.error()), "Internal error: Input watch path is neither a file nor a directory.");
    EXPECT_EQ(current_watch_folder(*state.watch), std::nullopt);
  }
  const auto logged = capture.with_message("command failed");
  // Both failures are logged.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].field_value("context"), "start_watch_folder");
}

// While another window watches, turning the watch on says where it runs:
// no failure, nothing logged as one, and this window waits for the watch.
TEST_F(DesktopCommandsTest, StartWatchFolderWhileAnotherWindowWatchesSaysSo) {
  AppState state = make_state();
  fs::create_directories(dir_ / "first");
  WatchState other;
  // Both states share one lock file, so the watch held by `other` counts as another window's.
  other.lock_file = state.watch->lock_file = dir_ / "state" / "watch.lock";
  // A launcher whose watcher does nothing, enough for `other` to take the watch.
  class Idle final : public WatcherLauncher {
   public:
    Result<std::unique_ptr<DirectoryWatcher>> start(const fs::path&, std::shared_ptr<const OwnChanges>) override {
      return std::make_unique<DirectoryWatcher>();
    }
  } idle;
  ASSERT_TRUE(start_watcher(other, idle, "/elsewhere"));
  log::ScopedCapture capture;
  auto started = start_watch_folder(state, *services_.watcher_launcher, (dir_ / "first").string());
  ASSERT_TRUE(started.has_value());
  // Not a failure: the result is kOtherWindow, this state watches nothing yet, and only an INFO
  // line with the requested path is logged.
  EXPECT_EQ(*started, WatchPlace::kOtherWindow);
  EXPECT_EQ(current_watch_folder(*state.watch), std::nullopt);
  EXPECT_TRUE(capture.with_message("command failed").empty());
  const auto logged = capture.with_message("the watch runs in another window");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::kInfo);
  EXPECT_EQ(logged[0].field_value("path"), (dir_ / "first").string());
}

TEST_F(DesktopCommandsTest, InstallAndUninstallTheFileManagerEntry) {
  AppState state = make_state();
  log::ScopedCapture capture;
  // A program path that cannot be found fails the install without a log line.
  auto no_program = [] { return Result<fs::path>(fail(errors::Internal{"No such file or directory (os error 2)"})); };
  auto refused = install_shell_integration(*services_.shell_menu, no_program);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(capture.with_message("command failed").empty()) << "an unknown program path is not logged";

  ASSERT_TRUE(
      install_shell_integration(*services_.shell_menu, [] { return Result<fs::path>("/opt/Ordanex/ordanex"); }));
  // The entry is written under the fixture's share folder, and app info then reports it installed.
  EXPECT_TRUE(fs::exists(dir_ / "share/applications/com.vindrel.ordanex.organize.desktop"));
  EXPECT_NE(get_app_info_reply(state, *services_.shell_menu).find(R"("shellInstalled":true)"), std::string::npos);

  // Removing twice is accepted, and app info then reports it not installed.
  uninstall_shell_integration(*services_.shell_menu);
  uninstall_shell_integration(*services_.shell_menu);
  EXPECT_NE(get_app_info_reply(state, *services_.shell_menu).find(R"("shellInstalled":false)"), std::string::npos);

  // A program path that cannot stand in an entry is a logged failure.
  auto deleted = install_shell_integration(*services_.shell_menu,
                                           [] { return Result<fs::path>("/opt/Ordanex/ordanex (deleted)"); });
  ASSERT_FALSE(deleted.has_value());
  ASSERT_EQ(capture.with_message("command failed").size(), 1u);
  EXPECT_EQ(capture.with_message("command failed")[0].field_value("context"), "install_shell_integration");
}

TEST_F(DesktopCommandsTest, SavingTheSettingsDrivesTheRealEntryAndWatcher) {
  AppState state = make_state();
  fs::create_directories(dir_ / "watched");
  AppSettings wanted = default_settings();
  wanted.shell_integration_enabled = true;
  wanted.watch_enabled = true;
  wanted.watch_folder = " " + (dir_ / "watched").string() + " ";
  // The targets are the real entry and watcher with a fixed program path, the same kind of targets
  // save_settings_body builds from the services.
  SettingsEffectTargets targets{*services_.shell_menu, *services_.watcher_launcher,
                                [] { return Result<fs::path>("/opt/Ordanex/ordanex"); }};
  // Enabling both settings installs the entry and starts watching the trimmed folder.
  ASSERT_TRUE(save_settings(state, wanted, targets));
  EXPECT_TRUE(services_.shell_menu->installed());
  EXPECT_EQ(current_watch_folder(*state.watch), dir_ / "watched");
  dir_.write("watched/new.txt", "x");
  EXPECT_TRUE(event_arrives("watched/new.txt"));

  AppSettings off = wanted;
  off.shell_integration_enabled = false;
  off.watch_enabled = false;
  // Turning both off removes the entry and stops the watch.
  ASSERT_TRUE(save_settings(state, off, targets));
  EXPECT_FALSE(services_.shell_menu->installed());
  EXPECT_EQ(current_watch_folder(*state.watch), std::nullopt);
}

TEST_F(DesktopCommandsTest, ThumbnailReplyIsADataUrlOrNull) {
  // A uniform gray 200 by 100 picture with three bytes per pixel, encoded as JPEG. The same bytes
  // are then written under a picture name and under a text name.
  std::vector<std::uint8_t> pixels(200 * 100 * 3, 90);
  auto jpeg = encode_baseline_jpeg(pixels.data(), 200, 100, 600, 3, 90);
  ASSERT_TRUE(jpeg.has_value());
  const fs::path photo = dir_.write("photo.jpg", *jpeg);
  const fs::path text = dir_.write("notes.txt", *jpeg);
  EXPECT_TRUE(get_thumbnail_reply(*services_.thumbnails, photo.string()).starts_with("\"data:image/jpeg;base64,/9j/"));
  // The bytes are identical, yet the text file gets no thumbnail, so the outcome does not rest on
  // content alone.
  EXPECT_EQ(get_thumbnail_reply(*services_.thumbnails, text.string()), "null");
}

}  // namespace
}  // namespace ordanex
