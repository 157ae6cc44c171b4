/*
 * Tests resume_watch_at_start against a real temporary folder, a fake launcher and captured log
 * lines. The fixture is built fresh for each test, so launcher starts, the watch state and the
 * captured events only build up across the loops within one test. The fixture's `watching` helper
 * starts from the default settings and changes only the switch and the folder, so any other
 * setting plays no part in these results.
 */
#include "commands/settings_effects.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;

// Records the folders watchers were started on; refuses what is not a
// readable folder, as the inotify watcher does.
class FakeLauncher final : public WatcherLauncher {
 public:
  // Each call is recorded before the check, so `starts` also counts folders that were refused.
  Result<std::unique_ptr<DirectoryWatcher>> start(const fs::path& folder, std::shared_ptr<const OwnChanges>) override {
    starts.push_back(folder.string());
    // A directory with mode 0 passes the existence check in resume_watch_at_start, so this refusal
    // is the path that produces the launcher-failure warning.
    if (::access(folder.c_str(), R_OK) != 0) return fail(errors::Internal{"Permission denied (os error 13)"});
    return std::make_unique<DirectoryWatcher>();
  }
  std::vector<std::string> starts;
};

class ResumeWatchTest : public ::testing::Test {
 protected:
  AppSettings watching(std::optional<std::string> folder, bool enabled = true) {
    AppSettings settings = default_settings();
    settings.watch_enabled = enabled;
    settings.watch_folder = std::move(folder);
    return settings;
  }

  std::vector<log::RecordedEvent> warnings() const {
    return capture_.with_message("cannot resume watching the folder");
  }

  testing::TempDir dir_;
  WatchState watch_;
  FakeLauncher launcher_;
  log::ScopedCapture capture_;
};

TEST_F(ResumeWatchTest, WatchesTheStoredFolder) {
  const fs::path inbox = dir_.path() / "Inbox";
  fs::create_directories(inbox);
  // The folder carries blanks on both ends, and the launcher must see it exactly without them,
  // which shows the folder is trimmed before use.
  resume_watch_at_start(watching("  " + inbox.string() + " "), watch_, launcher_);
  EXPECT_EQ(launcher_.starts, std::vector<std::string>{inbox.string()});
  EXPECT_EQ(current_watch_folder(watch_), inbox);
  EXPECT_TRUE(warnings().empty());
  // A successful start is expected to log exactly one "watch folder started" line and no warning.
  EXPECT_EQ(capture_.with_message("watch folder started").size(), 1u);
}

TEST_F(ResumeWatchTest, NothingWithoutTheSwitchOrAFolder) {
  const fs::path inbox = dir_.path() / "Inbox";
  fs::create_directories(inbox);
  // Covers the switch off, no folder, an empty folder and a blank folder. Each returns before any
  // check or log.
  for (const AppSettings& settings :
       {watching(inbox.string(), false), watching(std::nullopt), watching(""), watching("   ")}) {
    resume_watch_at_start(settings, watch_, launcher_);
  }
  EXPECT_TRUE(launcher_.starts.empty());
  EXPECT_EQ(current_watch_folder(watch_), std::nullopt);
  // No log line of any level is allowed, not only no warning.
  EXPECT_TRUE(capture_.events().empty());
}

TEST_F(ResumeWatchTest, AFolderThatCannotBeWatchedIsOneWarning) {
  const fs::path file = dir_.path() / "file.txt";
  std::ofstream(file) << "x";
  const fs::path locked = dir_.path() / "locked";
  fs::create_directories(locked);
  ::chmod(locked.c_str(), 0);
  // When running as root, a mode-0 folder stays readable, so the permission case below is added
  // only when access really fails.
  const bool root_reads_anything = ::access(locked.c_str(), R_OK) == 0;
  struct Case {
    std::string folder;
    std::string error;
  };
  // A missing path makes is_directory fail with no_such_file_or_directory and a regular file makes
  // it return false with no error, so both map to "not an existing folder". "Inbox" is refused as
  // relative before the filesystem is touched.
  std::vector<Case> cases = {
      {(dir_.path() / "gone").string(), "not an existing folder"},
      {file.string(), "not an existing folder"},
      {"Inbox", "not an absolute path"},
  };
  // The expected text is format_app_error's rendering of the fake launcher's Internal error.
  if (!root_reads_anything) cases.push_back({locked.string(), "Internal error: Permission denied (os error 13)"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // Clearing per case keeps the counts below about this folder alone.
    capture_.sink().clear();
    resume_watch_at_start(watching(c.folder), watch_, launcher_);
    EXPECT_EQ(current_watch_folder(watch_), std::nullopt);
    const auto logged = warnings();
    ASSERT_EQ(logged.size(), 1u);
    // The warning must be the only event, so a refused folder logs nothing else.
    EXPECT_EQ(capture_.events().size(), 1u) << "one line, nothing else";
    EXPECT_EQ(logged[0].level, log::Level::kWarn);
    EXPECT_EQ(logged[0].target, "quorvane_lib::features::watch");
    EXPECT_EQ(logged[0].field_value("path"), c.folder);
    EXPECT_EQ(logged[0].field_value("error"), c.error);
  }
  ::chmod(locked.c_str(), 0700);
}

// A second start of the program while the first watches: it watches
// nothing and says why at INFO, which is no warning; once the first is
// gone, a start resumes the watch.
TEST_F(ResumeWatchTest, WhileAnotherProcessWatchesItIsLeftToIt) {
  const fs::path inbox = dir_.path() / "Inbox";
  fs::create_directories(inbox);
  auto first = std::make_unique<WatchState>();
  // Both states share one lock file, so the second contends with the first as a second process
  // would.
  first->lock_file = watch_.lock_file = dir_.path() / "state" / "watch.lock";
  resume_watch_at_start(watching(inbox.string()), *first, launcher_);
  ASSERT_EQ(current_watch_folder(*first), inbox);
  capture_.sink().clear();

  resume_watch_at_start(watching(inbox.string()), watch_, launcher_);
  EXPECT_EQ(current_watch_folder(watch_), std::nullopt);
  // The count stays at the first state's single start, so the second state never reached the
  // launcher.
  EXPECT_EQ(launcher_.starts.size(), 1u) << "the watcher is not even started";
  EXPECT_TRUE(warnings().empty());
  const auto left = capture_.with_message("the watch runs in another window");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].level, log::Level::kInfo);
  EXPECT_EQ(left[0].field_value("path"), inbox.string());

  // Destroying the first state lets the watch go, so the next resume can take it.
  first.reset();  // the first process ends
  resume_watch_at_start(watching(inbox.string()), watch_, launcher_);
  EXPECT_EQ(current_watch_folder(watch_), inbox);
}

}  // namespace
}  // namespace ordanex
