/*
 * Tests the quoting by reading the written entries back the way GLib would, then the refusals,
 * registering and removing in a temporary folder, a write that fails partway, the optional
 * external validator and the choice of data folder. The main check is the round trip: each program
 * path must come back byte for byte as the first argument of the Exec line.
 */
#include "desktop/file_manager_entry.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>

#include "base/log.hpp"
#include "desktop/desktop_entry_text.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;

// The program a reader of desktop files would start from the Exec key of
// `group` in `text`: the key file's string escapes undone, the field codes
// expanded ("%%" to "%", a folder for the one code) and the command line
// split by the quoting rules, as GLib's launcher does.
std::string started_program(const std::string& text, const char* group) {
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  std::string program;
  if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, &error)) {
    gchar* exec = g_key_file_get_string(file, group, "Exec", &error);
    if (exec != nullptr) {
      std::string expanded;
      for (const char* p = exec; *p != '\0'; ++p) {
        // A '%' at the very end is copied as it stands; any code other than "%%" becomes the
        // folder, which the argv[1] check below then expects.
        if (*p == '%' && p[1] != '\0') {
          ++p;
          if (*p == '%')
            expanded += '%';
          else
            expanded += "/some/folder";
        } else {
          expanded += *p;
        }
      }
      g_free(exec);
      gchar** argv = nullptr;
      // Shell-style splitting: the quotes added by exec_program_argument must keep the whole path
      // in argv[0] and leave the folder as argv[1].
      if (g_shell_parse_argv(expanded.c_str(), nullptr, &argv, &error)) {
        program = argv[0];
        EXPECT_STREQ(argv[1], "/some/folder");
        g_strfreev(argv);
      }
    }
  }
  // A failed load, lookup or split leaves its GError here and returns an empty program, so the
  // caller's comparison fails as well.
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  g_clear_error(&error);
  g_key_file_free(file);
  return program;
}

TEST(ExecProgramArgument, QuotesSoThatReadersGetThePathBack) {
  struct Case {
    const char* program;
    const char* written;  // as it stands in the file
  };
  // The fifth case holds only characters that need no escape inside double quotes; the last shows
  // that `%f` inside a path is doubled so the launcher does not expand it.
  const Case kCases[] = {
      {"/usr/bin/ordanex", R"("/usr/bin/ordanex")"},
      {"/opt/My Apps/ordanex", R"("/opt/My Apps/ordanex")"},
      {"/opt/say \"hi\" 100%/ordanex", R"("/opt/say \\"hi\\" 100%%/ordanex")"},
      {"/opt/$HOME/`id`/back\\slash/x", R"("/opt/\\$HOME/\\`id\\`/back\\\\slash/x")"},
      {"/opt/it's; rm -rf ~ & <x> | *?#()/x", R"("/opt/it's; rm -rf ~ & <x> | *?#()/x")"},
      {"/opt/ünïcödé/%f %%/x", R"("/opt/ünïcödé/%%f %%%%/x")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.program);
    auto quoted = exec_program_argument(c.program);
    ASSERT_TRUE(quoted.has_value()) << format_app_error(quoted.error());
    EXPECT_EQ(*quoted, c.written);
    EXPECT_EQ(started_program(folder_entry_text(*quoted), "Desktop Entry"), c.program);
    EXPECT_EQ(started_program(service_menu_text(*quoted), "Desktop Action organize"), c.program);
  }
}

TEST(ExecProgramArgument, RefusesPathsThatCannotStandInAnEntry) {
  struct Case {
    std::string program;
    const char* why;
  };
  // Without the refusal, the newline case would end the Exec line and add a second Name key.
  const Case kCases[] = {
      {"/opt/x\nName=Evil/ordanex", "control character"},    {"/opt/tab\there/ordanex", "control character"},
      {"/opt/del\x7f/ordanex", "control character"},         {"/opt/bad\xff/ordanex", "not valid UTF-8"},
      {"/opt/ordanex (deleted)", "the program was deleted"}, {"ordanex", "not absolute"},
  };
  for (const Case& c : kCases) {
    auto quoted = exec_program_argument(c.program);
    ASSERT_FALSE(quoted.has_value()) << c.why;
    ASSERT_TRUE(quoted.error().is<errors::Internal>());
    EXPECT_NE(format_app_error(quoted.error()).find(c.why), std::string::npos) << format_app_error(quoted.error());
  }
}

class FileManagerEntryTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  // Uses the default file system on a folder that does not exist yet; registering creates the
  // folders below it.
  FileManagerEntry entry_{dir_.path() / "share"};
};

TEST_F(FileManagerEntryTest, InstallThenRemove) {
  log::ScopedCapture capture;
  EXPECT_FALSE(entry_.installed());
  ASSERT_TRUE(entry_.register_menu("/opt/Ordanex App/ordanex"));
  EXPECT_TRUE(entry_.installed());
  EXPECT_EQ(capture.with_message("shell context menu registered").size(), 1u);
  for (const fs::path& path :
       {entry_.folder_entry_path(), entry_.background_action_path(), entry_.service_menu_path()}) {
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
  }
  // The chmod that follows the writes must have set the owner's execute bit on the service menu.
  EXPECT_NE((fs::status(entry_.service_menu_path()).permissions() & fs::perms::owner_exec), fs::perms::none);

  // Writing again replaces the files with the same content.
  const std::string first = dir_.read("share/applications/com.vindrel.ordanex.organize.desktop");
  ASSERT_TRUE(entry_.register_menu("/opt/Ordanex App/ordanex"));
  EXPECT_EQ(dir_.read("share/applications/com.vindrel.ordanex.organize.desktop"), first);
  // The path holds a space but no character needing a backslash, so it appears in the file with
  // only the double quotes added.
  EXPECT_NE(first.find("Exec=\"/opt/Ordanex App/ordanex\" %f\n"), std::string::npos) << first;
  EXPECT_NE(first.find("MimeType=inode/directory;\n"), std::string::npos);
  EXPECT_NE(first.find("NoDisplay=true\n"), std::string::npos);

  ASSERT_TRUE(entry_.unregister_menu());
  EXPECT_FALSE(entry_.installed());
  EXPECT_FALSE(fs::exists(entry_.background_action_path()));
  EXPECT_FALSE(fs::exists(entry_.service_menu_path()));

  // Removing when nothing is there still succeeds and says so.
  ASSERT_TRUE(entry_.unregister_menu());
  // The capture spans both calls, so two removal messages are expected even though the second call
  // found no files.
  EXPECT_EQ(capture.with_message("shell context menu removed").size(), 2u);
}

TEST_F(FileManagerEntryTest, StopsAtTheFirstFileThatCannotBeWritten) {
  // A plain file named nemo blocks the creation of nemo/actions, so the second write fails after
  // the folder entry has been written.
  dir_.write("share/nemo", "a file where a folder should be");
  log::ScopedCapture capture;
  auto registered = entry_.register_menu("/usr/bin/ordanex");
  ASSERT_FALSE(registered.has_value());
  EXPECT_TRUE(registered.error().is<errors::Internal>());
  EXPECT_NE(format_app_error(registered.error()).find("nemo"), std::string::npos)
      << format_app_error(registered.error());
  EXPECT_TRUE(entry_.installed()) << "the folder entry written before the failure stays";
  EXPECT_FALSE(fs::exists(entry_.service_menu_path())) << "nothing is written after the failure";
  EXPECT_TRUE(capture.with_message("shell context menu registered").empty());
}

TEST_F(FileManagerEntryTest, RefusedProgramWritesNothing) {
  ASSERT_FALSE(entry_.register_menu("/opt/ordanex (deleted)").has_value());
  // Not even the data folder is created, since the refusal comes before any write.
  EXPECT_FALSE(fs::exists(dir_.path() / "share"));
}

TEST_F(FileManagerEntryTest, FolderEntryPassesTheValidator) {
  const std::string validator = ORDANEX_DESKTOP_FILE_VALIDATE;
  // The validator's path comes from ORDANEX_DESKTOP_FILE_VALIDATE; an empty value or one ending in
  // NOTFOUND means none was found, and the test is skipped.
  if (validator.empty() || validator.ends_with("NOTFOUND")) GTEST_SKIP() << "desktop-file-validate is not installed";
  // This path needs every escape: a double quote, a percent sign, a dollar sign, a backtick and a
  // backslash.
  ASSERT_TRUE(entry_.register_menu("/opt/say \"hi\" 100% $x `y` back\\slash/ordanex"));
  // The entry path goes in single quotes for the shell that popen starts, and 2>&1 brings the
  // diagnostics into the captured output.
  const std::string command = validator + " '" + entry_.folder_entry_path().string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // A zero exit status alone is not enough: the output must also be empty, so warnings fail the
  // test too.
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_EQ(output, "");
}

TEST(UserDataHome, PrefersAnAbsoluteXdgValue) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::optional<fs::path> expected;
  };
  // An empty XDG_DATA_HOME is not absolute and falls back like a relative one; a relative HOME
  // with no XDG value gives no folder at all.
  const Case kCases[] = {
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, fs::path("/x/data")},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, fs::path("/home/u/.local/share")},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, fs::path("/home/u/.local/share")},
      {{{"HOME", "relative"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : kCases) {
    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
      auto found = c.env.find(std::string(name));
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(user_data_home(lookup), c.expected);
  }
}

}  // namespace
}  // namespace ordanex
