#pragma once
// Runs of ordanex-command-driver for the tests: one process per run, calls
// on standard input, answers and events out. Test code only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.hpp"

namespace ordanex::driver_runs {

namespace fs = std::filesystem;

struct DriverOutput {
  std::vector<std::string> answers;  // one per call, in call order
  std::vector<std::string> events;
};

// The XDG folders the driver runs with by default: visible ones below home.
inline std::vector<std::string> visible_xdg_folders(const fs::path& home) {
  return {"XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_DATA_HOME=" + (home / "data").string(),
          "XDG_STATE_HOME=" + (home / "state").string()};
}

// Runs the driver with `home` as the user's home on `calls`, one per line;
// in `working_dir` when given, else in the test's own working folder. The
// environment holds PATH, HOME and `environment` ("NAME=value" each;
// none given: visible_xdg_folders; {""}: nothing more, so the XDG folders
// are the hidden ones below home). The calls and answers are kept in
// `files_dir` when given, else in home.
inline DriverOutput run_driver(const fs::path& home, const std::vector<std::string>& calls,
                               const fs::path& working_dir = {}, std::vector<std::string> environment = {},
                               const fs::path& files_dir = {}) {
  const fs::path in = (files_dir.empty() ? home : files_dir) / "calls.in";
  const fs::path out = (files_dir.empty() ? home : files_dir) / "answers.out";
  {
    std::ofstream input(in, std::ios::binary);
    for (const std::string& call : calls) input << call << '\n';
  }
  if (environment.empty()) environment = visible_xdg_folders(home);
  std::string variables;
  for (const std::string& variable : environment) {
    if (!variable.empty()) variables += " '" + variable + "'";
  }
  const std::string enter = working_dir.empty() ? "" : "cd '" + working_dir.string() + "' && ";
  const std::string command = enter + "env -i PATH=\"$PATH\" HOME='" + home.string() + "'" + variables + " '" +
                              ORDANEX_COMMAND_DRIVER "' < '" + in.string() + "' > '" + out.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  DriverOutput output;
  std::ifstream answers(out, std::ios::binary);
  std::string line;
  while (std::getline(answers, line)) {
    (line.starts_with(R"({"event":)") ? output.events : output.answers).push_back(line);
  }
  EXPECT_EQ(output.answers.size(), calls.size());
  output.answers.resize(calls.size());
  return output;
}

inline std::string call(std::string_view cmd, std::string_view args = "{}") {
  return std::string(R"({"cmd":)") + json_quote(cmd) + R"(,"args":)" + std::string(args) + "}";
}

inline std::string quoted(const fs::path& path) { return json_quote(path.string()); }

// Everything below `root`: every folder, and every file with its content.
inline std::map<std::string, std::string> tree_digest(const fs::path& root) {
  std::map<std::string, std::string> digest;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      digest[relative + "/"] = "";
    } else {
      std::ifstream file(entry.path(), std::ios::binary);
      std::stringstream content;
      content << file.rdbuf();
      digest[relative] = content.str();
    }
  }
  return digest;
}

}  // namespace ordanex::driver_runs
