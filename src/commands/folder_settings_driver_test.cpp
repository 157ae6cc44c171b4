// Folder settings through the command driver, as the page and a settings
// file edited by hand reach them: no file ever lands relative to the folder
// the program was started in, nor inside a source through a link, and the
// organized folder is never sorted again under the name it was made with.

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "commands/driver_runs.hpp"
#include "settings/settings_json.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;
using namespace driver_runs;
using testing::TempDir;

// A regular expression that matches `text` and nothing else.
std::string exactly(std::string_view text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(std::string(text), special, R"(\$&)");
}

std::string refused(std::string_view reason) {
  return exactly(
      std::string(R"({"reject":{"code":"INVALID_INPUT","details":null,"hint":null,"message":"Invalid input: )") +
      std::string(reason) + R"("}})");
}

const std::string kNoActivePlan = R"(\{"reject":\{"code":"NO_ACTIVE_PLAN".*)";
const std::string kAnalysed = R"(\{"reply":\{"scan":.*"plan":.*)";
const std::string kAllFiveMoved = R"(\{"reply":\{"sessionId":"[0-9a-f-]{36}","processed":5,"succeeded":5,.*)";
const std::string kNothingToOrganize = refused("No files found to organize with the current filters");

// "@TREE@" in a call stands for the source folder, quoted.
const std::string kAnalyzeTree = call("analyze_folders", R"({"roots":[@TREE@]})");

std::string save_call(const AppSettings& settings) {
  return call("save_settings", R"({"settings":)" + *encode_settings_response(settings) + "}");
}

AppSettings with(const std::function<void(AppSettings&)>& edit) {
  AppSettings settings = default_settings();
  edit(settings);
  return settings;
}

// The settings file a user may have edited by hand, read at the start.
void write_settings_file(const fs::path& home, const AppSettings& settings) {
  std::string text;
  serialize_settings(settings, JsonWriter::Style::kPretty, text);
  const fs::path file = home / "config/com.vindrel.ordanex/settings.json";
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The names in `folder`, without the driver's own call and answer files.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  names.erase("calls.in");
  names.erase("answers.out");
  return names;
}

struct Step {
  std::string call;
  std::string answer;  // a regular expression the whole answer line matches
};
struct DriverRun {
  std::vector<Step> steps;  // one driver process
  bool moves_files = false;
};
struct Case {
  std::string name;
  // Edits the defaults into the settings file written before the first
  // run; none: no settings file.
  std::function<void(AppSettings&, const fs::path& home)> settings_file;
  std::vector<DriverRun> runs;
  std::vector<std::string> made = {};  // below the home folder after the runs
};

// Every run starts in home/cwd. A relative "out" would land there, ".."
// in the home folder itself, "~/Sorted" in a folder "~" there.
TEST(FolderSettingsThroughTheDriver, RelativeLinkedAndCleanedFolders) {
  const std::string default_reply = R"({"reply":)" + *encode_settings_response(default_settings()) + "}";
  // Saved and refused; a new process then reads the settings as stored.
  const auto refused_save = [&](const std::string& name, const AppSettings& sent, const std::string& reason) {
    return Case{
        name, nullptr, {{{{save_call(sent), refused(reason)}}}, {{{call("get_settings"), exactly(default_reply)}}}}};
  };
  // Read from a settings file, the folder is refused when the plan is built.
  const auto refused_plan = [&](const std::string& name, const std::string& folder, const std::string& reason) {
    return Case{name,
                [folder](AppSettings& s, const fs::path&) {
                  s.output_mode = OutputMode::kCustom;
                  s.custom_output_dir = folder;
                },
                {{{{kAnalyzeTree, refused(reason)}, {call("apply_plan"), kNoActivePlan}}}}};
  };
  // Organized once, then analysed again after a change that would move
  // every organized file once more.
  const auto organized_twice = [&](const std::string& name, const std::string& root_name, const std::string& made) {
    const AppSettings by_year = with([&](AppSettings& s) {
      s.organized_root_name = root_name;
      s.date_grouping = DateGrouping::kYear;
    });
    return Case{name,
                [root_name](AppSettings& s, const fs::path&) { s.organized_root_name = root_name; },
                {{{{kAnalyzeTree, kAnalysed}, {call("apply_plan"), kAllFiveMoved}}, true},
                 {{{save_call(by_year), R"(\{"reply":\{.*)"},
                   {kAnalyzeTree, kNothingToOrganize},
                   {call("apply_plan"), kNoActivePlan}}}},
                {made}};
  };

  const std::vector<Case> cases = {
      refused_save("save: a relative output folder", with([](AppSettings& s) {
                     s.output_mode = OutputMode::kCustom;
                     s.custom_output_dir = "out";
                   }),
                   "The destination folder must be an absolute path: out"),
      refused_save("save: a relative vault folder", with([](AppSettings& s) { s.sensitive_vault_dir = "Vault"; }),
                   "The sensitive vault folder must be an absolute path: Vault"),
      refused_save("save: a relative watch folder", with([](AppSettings& s) {
                     s.watch_enabled = true;
                     s.watch_folder = "Inbox";
                   }),
                   "The watch folder must be an absolute path: Inbox"),
      refused_save("save: a relative tray folder", with([](AppSettings& s) { s.tray_quick_folder = "~/Downloads"; }),
                   "The tray quick organize folder must be an absolute path: ~/Downloads"),
      refused_plan("file: an output folder below the working folder", "out",
                   "The destination folder must be an absolute path: out"),
      refused_plan("file: the parent of the working folder", "..",
                   "The destination folder must be an absolute path: .."),
      refused_plan("file: a home folder shorthand", "~/Sorted",
                   "The destination folder must be an absolute path: ~/Sorted"),
      refused_plan("file: the working folder, which a program started in the source would pass", ".",
                   "The destination folder must be an absolute path: ."),
      {"file: a relative vault folder a sensitive file needs",
       [](AppSettings& s, const fs::path&) {
         s.sensitive_enabled = true;
         s.sensitive_vault_dir = "Vault";
       },
       {{{{kAnalyzeTree, refused("The sensitive vault folder must be an absolute path: Vault")},
          {call("apply_plan"), kNoActivePlan}}}}},
      {"file: a relative watch folder is not watched",
       [](AppSettings& s, const fs::path&) {
         s.watch_enabled = true;
         s.watch_folder = "Inbox";
       },
       {{{{call("start_watch_folder", R"({"folder":"Inbox"})"),
           refused("The watch folder must be an absolute path: Inbox")},
          {call("get_app_info"), R"(\{"reply":\{.*"watchFolder":null,.*)"}}}}},
      {"file: an output folder below a link into the source",
       [](AppSettings& s, const fs::path& home) {
         s.output_mode = OutputMode::kCustom;
         s.custom_output_dir = (home / "tree-link/Sorted").string();
       },
       {{{{kAnalyzeTree, R"(\{"reject":\{"code":"DESTINATION_INSIDE_SOURCE",.*)"},
          {call("apply_plan"), kNoActivePlan}}}}},
      organized_twice("organized as \"Sorted_ 2024\", never sorted again", "Sorted: 2024", "tree/Sorted_ 2024"),
      organized_twice("organized as \"Files\", never sorted again", "Files.", "tree/Files"),
      organized_twice("organized as \"Unnamed\", never sorted again", "..", "tree/Unnamed"),
      // Controls.
      organized_twice("the default \"Organized\" is never sorted again", "Organized", "tree/Organized"),
      {"an absolute output folder beside the source",
       [](AppSettings& s, const fs::path& home) {
         s.output_mode = OutputMode::kCustom;
         s.custom_output_dir = (home / "beside/Sorted").string();
       },
       {{{{kAnalyzeTree, kAnalysed}, {call("apply_plan"), kAllFiveMoved}}, true}},
       {"beside/Sorted"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    home.write("tree/notes.txt", "some notes");
    home.write("tree/report.pdf", "%PDF-1.4 not really");
    home.write("tree/src/main.cpp", "int main() { return 0; }\n");
    home.write("tree/reports/report.txt", "quarterly report");
    home.write("tree/photos/a.jpg", std::string("\xFF\xD8\xFF\xE0 jpeg-ish", 14));
    for (const char* folder : {"cwd", "beside", "config", "data", "state"}) fs::create_directories(home / folder);
    fs::create_directory_symlink(home / "tree", home / "tree-link");
    if (c.settings_file) {
      AppSettings settings = default_settings();
      c.settings_file(settings, home.path());
      write_settings_file(home.path(), settings);
    }
    const std::set<std::string> home_names = names_in(home.path());

    for (std::size_t r = 0; r < c.runs.size(); ++r) {
      SCOPED_TRACE("run " + std::to_string(r + 1));
      const DriverRun& run = c.runs[r];
      std::vector<std::string> calls;
      for (const Step& step : run.steps) {
        calls.push_back(std::regex_replace(step.call, std::regex("@TREE@"), quoted(home / "tree")));
      }
      const auto before = tree_digest(home / "tree");
      const DriverOutput output = run_driver(home.path(), calls, home / "cwd");
      for (std::size_t i = 0; i < run.steps.size(); ++i) {
        EXPECT_TRUE(std::regex_match(output.answers[i], std::regex(run.steps[i].answer)))
            << calls[i].substr(0, 200) << "\n  answered " << output.answers[i].substr(0, 400);
      }
      if (!run.moves_files) {
        EXPECT_EQ(tree_digest(home / "tree"), before) << "no file of the source moved";
      }
    }
    EXPECT_TRUE(names_in(home / "cwd").empty()) << "nothing below the working folder";
    EXPECT_EQ(names_in(home.path()), home_names) << "nothing beside it";
    for (const std::string& made : c.made) EXPECT_TRUE(fs::is_directory(home / made)) << made;
  }
}

}  // namespace
}  // namespace ordanex
