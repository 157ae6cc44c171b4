#pragma once
// Small helpers the fs tests share (header only; not part of the library).

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "base/app_error.hpp"

namespace ordanex::fs_testing {

// The errno an error carries, or -1 when it carries none.
inline int os_code_of(const AppError& error) {
  const SourceError* source = error_source(error);
  return source != nullptr && source->kind() == SourceError::Kind::kOs ? source->os_code() : -1;
}

// The text of the inner error ("stream did not contain valid UTF-8"), or "".
inline std::string source_text_of(const AppError& error) {
  const SourceError* source = error_source(error);
  return source != nullptr ? source->description() : "";
}

// The path an error names, empty when it names none.
inline std::filesystem::path path_of(const AppError& error) {
  return std::visit(
      [](const auto& value) -> std::filesystem::path {
        if constexpr (requires { value.path; }) {
          return value.path;
        } else {
          return {};
        }
      },
      error.value());
}

// The names in a folder, sorted and joined by ",", so a test can state a
// whole folder at once ("a.txt,b.txt").
inline std::string listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

inline struct stat lstat_of(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info;
}

}  // namespace ordanex::fs_testing
