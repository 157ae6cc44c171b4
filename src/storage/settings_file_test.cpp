/*
 * Tests how settings.json is loaded, saved and updated, including corrupt files, failing
 * file-system calls and killed processes. Each test makes its own TempDir and may add a
 * FaultyFileSystem to fail chosen calls. It captures the log with ScopedCapture, then compares the
 * storage events, the folder listing and the settings read back. The helpers below give the
 * expected pretty text, a non-default record to tell a real load from a fallback, and a one-line
 * form of the captured events.
 */
#include "storage/settings_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/log.hpp"
#include "fs/faulty_file_system.hpp"
#include "fs/test_children.hpp"
#include "settings/settings_json.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;

// A hash-shaped text stored in saved_settings; the last test checks that its final segment appears
// in no logged event.
constexpr std::string_view kHash = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$c2VjcmV0LWhhc2g";

// The exact text a save writes: SaveReplacesThePrettyFileAtomically compares the file to it, and
// the load cases use it as valid content.
std::string pretty(const AppSettings& settings) {
  std::string out;
  serialize_settings(settings, JsonWriter::Style::kPretty, out);
  return out;
}

// Differs from the defaults in depth, theme and hash, so a load that returns this record proves
// the file was read rather than the defaults used.
AppSettings saved_settings() {
  AppSettings settings = default_settings();
  settings.max_depth = 3;
  settings.theme = "ocean";
  settings.sensitive_password_hash = std::string(kHash);
  return settings;
}

// What a test sees of one event: "LEVEL message {key=value ...}".
std::string describe(const log::RecordedEvent& event) {
  // Example: "INFO settings loaded path=/tmp/x/settings.json", with fields in recorded order, each
  // after one space.
  std::string out = std::string(log::level_name(event.level)) + " " + event.message;
  for (const log::Field& f : event.fields) out += " " + f.key + "=" + f.value;
  return out;
}

std::string events_of(const log::ScopedCapture& capture) {
  std::string out;
  for (const auto& event : capture.events()) {
    // Only this target counts, so log lines from other parts of the program do not change the
    // expected text.
    if (event.target != "quorvane_lib::storage") continue;
    // Events are joined by "\n" with no trailing newline; a capture with no matching event gives
    // "".
    out += (out.empty() ? "" : "\n") + describe(event);
  }
  return out;
}

TEST(SettingsFile, LoadHasFiveOutcomes) {
  struct Case {
    const char* name;
    std::string content;  // of settings.json; "<none>" for no file, "<folder>" for a folder
    bool quarantine_fails;
    std::string events;  // {path} stands for the settings.json path
    // The sorted, comma-joined listing; its first name is the file expected to hold the original
    // bytes.
    std::string files_after;
    bool gives_saved_settings;
  };
  const Case cases[] = {
      {"missing file", "<none>", false, "INFO settings file not found, using defaults", "", false},
      {"not UTF-8", "{\"maxDepth\": \xff}", false,
       "ERROR failed to read settings path={path} error=stream did not contain valid UTF-8", "settings.json", false},
      {"a folder", "<folder>", false, "ERROR failed to read settings path={path} error=Is a directory (os error 21)",
       "settings.json", false},
      {"valid", pretty(saved_settings()), false, "INFO settings loaded path={path}", "settings.json", true},
      {"valid, then white space", pretty(saved_settings()) + "\n\n", false, "INFO settings loaded path={path}",
       "settings.json", true},
      {"required keys missing", "{}", false,
       "ERROR corrupt settings file, resetting to defaults path={path} error=missing field `maxDepth` at line 1 "
       "column 2",
       "settings.invalid.json,settings.json.lock", false},
      {"empty file", "", false,
       "ERROR corrupt settings file, resetting to defaults path={path} error=EOF while parsing a value at line 1 "
       "column 0",
       "settings.invalid.json,settings.json.lock", false},
      {"two documents", pretty(saved_settings()) + "{}", false,
       "ERROR corrupt settings file, resetting to defaults path={path} error=trailing characters at line 76 "
       "column 2",
       "settings.invalid.json,settings.json.lock", false},
      {"quarantine fails", "[1]", true,
       "ERROR corrupt settings file, resetting to defaults path={path} error=invalid length 1, expected struct "
       "AppSettings with 50 elements at line 1 column 3\n"
       "ERROR failed to quarantine corrupt settings file error=Device or resource busy (os error 16)",
       "settings.json,settings.json.lock", false},
  };
  // Every case gets a fresh folder, file system and capture, so no file or fault carries over to
  // the next.
  for (const Case& c : cases) {
    testing::TempDir dir;
    const auto path = dir / "settings.json";
    if (c.content == "<folder>") {
      std::filesystem::create_directory(path);
    } else if (c.content != "<none>") {
      dir.write("settings.json", c.content);
    }
    FaultyFileSystem fs;
    // Only the first rename fails, with EBUSY; that rename is the set-aside, so settings.json
    // stays where it was.
    if (c.quarantine_fails) fs.fail_nth(FsOp::kRename, 1, EBUSY);
    // Started after the setup, so only the events of the load are compared.
    log::ScopedCapture capture;

    const AppSettings loaded = load_settings_file(dir.path(), fs);

    std::string events = c.events;
    // Replaces the first "{path}" only; 6 is its length. Example: "path={path}" becomes
    // "path=/tmp/ordanex-test-ab12cd/settings.json".
    if (auto at = events.find("{path}"); at != std::string::npos) events.replace(at, 6, path.string());
    EXPECT_EQ(events_of(capture), events) << c.name;
    EXPECT_EQ(listing(dir.path()), c.files_after) << c.name;
    // Every case that does not load the file must fall back to default_settings.
    EXPECT_EQ(loaded, c.gives_saved_settings ? saved_settings() : default_settings()) << c.name;
    // The corrupt file is kept exactly as it was, under either name.
    if (c.content != "<none>" && c.content != "<folder>") {
      // Takes the first name, e.g. "settings.invalid.json" from
      // "settings.invalid.json,settings.json.lock", or "settings.json" when it was left in place,
      // and checks its bytes are unchanged.
      EXPECT_EQ(dir.read(c.files_after.substr(0, c.files_after.find(','))), c.content) << c.name;
    }
  }
}

// The first load sets "first" aside as settings.invalid.json. The second load finds that name
// taken and uses settings.invalid.1.json, which counts as a success and logs no set-aside failure.
TEST(SettingsFile, ANewerCorruptFileIsSetAsideBesideTheOlderOne) {
  testing::TempDir dir;
  dir.write("settings.json", "first");
  load_settings_file(dir.path());
  dir.write("settings.json", "second");
  log::ScopedCapture capture;
  EXPECT_EQ(load_settings_file(dir.path()), default_settings());
  EXPECT_EQ(listing(dir.path()), "settings.invalid.1.json,settings.invalid.json,settings.json.lock");
  EXPECT_EQ(dir.read("settings.invalid.json"), "first");
  EXPECT_EQ(dir.read("settings.invalid.1.json"), "second");
  EXPECT_EQ(capture.with_message("failed to quarantine corrupt settings file").size(), 0u);
}

// A settings.json that could not be read at start is left alone then, but
// never written over unseen: the first save sets it aside (keeping any set
// aside before) and logs where it went.
TEST(SettingsFile, TheFirstSaveSetsAsideAFileThatCouldNotBeRead) {
  struct Case {
    const char* name;
    std::function<void(const testing::TempDir&)> prepare;
  };
  // The first two cases fail to read at start; the third is written without a load before the
  // save, so the save meets a corrupt file it never loaded.
  const Case kCases[] = {
      {"not UTF-8", [](const testing::TempDir& dir) { dir.write("settings.json", "{\"theme\": \"\xff\"}"); }},
      {"a sparse 100 GB file",
       [](const testing::TempDir& dir) { std::filesystem::resize_file(dir.write("settings.json", ""), 100ull << 30); }},
      {"corrupt, written after the start",
       [](const testing::TempDir& dir) { dir.write("settings.json", "{\"maxDepth\": "); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    dir.write("settings.invalid.json", "set aside earlier");
    c.prepare(dir);
    // The set-aside copy must have this same size, which shows it is the same file moved and not
    // rewritten.
    const auto size_before = std::filesystem::file_size(dir / "settings.json");
    // The "corrupt" case skips the load, because a load would already set that file aside as
    // corrupt.
    if (!std::string_view(c.name).starts_with("corrupt")) {
      EXPECT_EQ(load_settings_file(dir.path()), default_settings());
      EXPECT_EQ(std::filesystem::file_size(dir / "settings.json"), size_before);  // left alone at start
    }
    log::ScopedCapture capture;

    ASSERT_TRUE(save_settings_file(dir.path(), saved_settings()));

    // settings.invalid.json already holds an earlier file, so the set-aside takes the next free
    // name, .1.
    EXPECT_EQ(std::filesystem::file_size(dir / "settings.invalid.1.json"), size_before);
    EXPECT_EQ(events_of(capture), "WARN unreadable settings file set aside path=" + (dir / "settings.json").string() +
                                      " to=" + (dir / "settings.invalid.1.json").string() + "\nINFO settings saved");
    EXPECT_EQ(load_settings_file(dir.path()), saved_settings());
    EXPECT_EQ(dir.read("settings.invalid.json"), "set aside earlier");
  }
}

// The rename onto settings.invalid.json and every hard link fail with EIO; the save must then fail
// and leave the unreadable bytes as they are.
TEST(SettingsFile, AFileThatCannotBeSetAsideIsNotWrittenOver) {
  testing::TempDir dir;
  dir.write("settings.json", "\xff\xfe");
  FaultyFileSystem fs;
  fs.fail_matching(
      FsOp::kRename, [](const std::filesystem::path& p) { return p.filename() == "settings.invalid.json"; }, EIO);
  fs.fail_matching(
      FsOp::kLink, [](const std::filesystem::path&) { return true; }, EIO);
  auto saved = save_settings_file(dir.path(), saved_settings(), fs);
  ASSERT_FALSE(saved);
  EXPECT_EQ(dir.read("settings.json"), "\xff\xfe");
}

// Each launch is a process of its own: a change made in one (the vault
// password set there) is never lost to a change made in another.
TEST(SettingsFile, UpdatesFromSeveralProcessesBuildOnEachOther) {
  testing::TempDir dir;
  // 3 processes times 15 updates gives 45 appended marks; the final count must grow by exactly 45,
  // so one lost update makes the check fail.
  constexpr int kProcesses = 3, kEach = 15;
  fs_testing::TestChildren children(kProcesses, [&](int process) {
    for (int i = 0; i < kEach; ++i) {
      const std::string mark = std::to_string(process) + "x" + std::to_string(i);
      auto updated =
          update_settings_file(dir.path(), [&](AppSettings& settings) { settings.skip_extensions.push_back(mark); });
      // A failed update ends the child with 1, which wait() reports among the exit codes.
      if (!updated) return 1;
    }
    return 0;
  });
  EXPECT_EQ(children.wait(), std::vector<int>(kProcesses, 0));
  const AppSettings stored = load_settings_file(dir.path());
  EXPECT_EQ(stored.skip_extensions.size(), default_settings().skip_extensions.size() + kProcesses * kEach);
}

TEST(SettingsFile, SaveReplacesThePrettyFileAtomically) {
  testing::TempDir dir;
  const auto config = dir / "config";  // does not exist yet: created by the save
  log::ScopedCapture capture;

  // The first save creates the missing folder and the second one replaces the file that the first
  // wrote.
  ASSERT_TRUE(save_settings_file(config, default_settings()));
  ASSERT_TRUE(save_settings_file(config, saved_settings()));

  // Exactly two names remain: the temporary file used for the replace is gone.
  EXPECT_EQ(listing(config), "settings.json,settings.json.lock");  // no temporary file left behind
  const std::string text = dir.read("config/settings.json");
  EXPECT_EQ(text, pretty(saved_settings()));
  EXPECT_TRUE(text.starts_with("{\n  \"maxDepth\": 3,\n"));
  EXPECT_TRUE(text.ends_with("\n}"));
  EXPECT_EQ(events_of(capture), "INFO settings saved\nINFO settings saved");
  // The 07777 mask drops the file-type bits, leaving only the permissions: 0600 for the file and
  // 0700 for the folder.
  EXPECT_EQ(fs_testing::lstat_of(config / "settings.json").st_mode & 07777, 0600u);
  EXPECT_EQ(fs_testing::lstat_of(config).st_mode & 07777, 0700u);
  EXPECT_EQ(load_settings_file(config), saved_settings());
}

TEST(SettingsFile, SaveRecreatesADeletedFolder) {
  testing::TempDir dir;
  const auto config = dir / "config";
  ASSERT_TRUE(save_settings_file(config, default_settings()));
  std::filesystem::remove_all(config);
  ASSERT_TRUE(save_settings_file(config, saved_settings()));
  EXPECT_EQ(load_settings_file(config), saved_settings());
}

TEST(SettingsFile, AFailedSaveKeepsThePreviousFileAndLogsNothing) {
  testing::TempDir dir;
  ASSERT_TRUE(save_settings_file(dir.path(), default_settings()));
  FaultyFileSystem fs;
  // The first rename, the one that would put the new file in place, fails with ENOSPC.
  fs.fail_nth(FsOp::kRename, 1, ENOSPC);
  log::ScopedCapture capture;

  auto saved = save_settings_file(dir.path(), saved_settings(), fs);

  ASSERT_FALSE(saved);
  EXPECT_EQ(error_code(saved.error()), "IO_ERROR");
  // The file still holds the first save's text, byte for byte.
  EXPECT_EQ(dir.read("settings.json"), pretty(default_settings()));
  EXPECT_EQ(events_of(capture), "");
}

// The new settings.json is in place once renamed: a failing folder flush
// after that is no failed save, or the caller would keep the old settings
// in memory while the file holds the new ones.
TEST(SettingsFile, AFailedFolderFlushAfterTheReplaceIsASave) {
  testing::TempDir dir;
  FaultyFileSystem fs;
  // The folder flush fails after the rename has put the new file in place, and the save still
  // counts as a success.
  fs.fail_nth(FsOp::kSyncDir, 1, EIO);
  ASSERT_TRUE(save_settings_file(dir.path(), saved_settings(), fs));
  EXPECT_EQ(load_settings_file(dir.path()), saved_settings());
}

// A process killed in the middle of a save (here just before its rename)
// leaves the previous settings.json whole; its temporary file goes at the
// next save.
TEST(SettingsFile, AProcessKilledMidSaveLeavesTheOldFileWhole) {
  testing::TempDir dir;
  ASSERT_TRUE(save_settings_file(dir.path(), default_settings()));
  const std::string before = dir.read("settings.json");

  fs_testing::TestChildren child(1, [&](int) {
    FaultyFileSystem fs;
    // The child kills itself just before the first rename, so the temporary file is written but
    // never moved into place.
    fs.run_before(FsOp::kRename, [](const FsCall&) { ::kill(::getpid(), SIGKILL); });
    (void)save_settings_file(dir.path(), saved_settings(), fs);
    return 1;
  });

  // The TestChildren convention reports a child killed by a signal as 128 plus the signal number,
  // here 128 + 9 = 137.
  EXPECT_EQ(child.wait(), std::vector<int>{128 + SIGKILL});
  EXPECT_EQ(dir.read("settings.json"), before);
  EXPECT_EQ(load_settings_file(dir.path()), default_settings());
  ASSERT_TRUE(save_settings_file(dir.path(), saved_settings()));
  // Only the settings file and the lock remain, so the next save removed the temporary file left
  // behind by the killed child.
  EXPECT_EQ(listing(dir.path()), "settings.json,settings.json.lock");
}

TEST(SettingsFile, ThePasswordHashNeverReachesTheLog) {
  testing::TempDir dir;
  log::ScopedCapture capture;
  ASSERT_TRUE(save_settings_file(dir.path(), saved_settings()));
  load_settings_file(dir.path());
  // A document that fails right after the hash: the error quotes no text of it.
  dir.write("settings.json", "{\"sensitivePasswordHash\":\"" + std::string(kHash) + "\",\"theme\":7}");
  load_settings_file(dir.path());
  // At least three events are expected: the save, the load, and the corrupt-file error.
  ASSERT_GE(capture.events().size(), 3u);
  for (const auto& event : capture.events()) {
    EXPECT_EQ(describe(event).find("c2VjcmV0LWhhc2g"), std::string::npos) << describe(event);
  }
}

}  // namespace
}  // namespace ordanex
