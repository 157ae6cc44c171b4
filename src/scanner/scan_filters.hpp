#pragma once
// The scan filters of the settings, prepared once per scan: lower-cased
// names and extensions, compiled name patterns, the project markers.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/app_settings.hpp"

namespace ordanex {

// The extension of a file name: the lower-cased text after its last ".";
// empty when there is no ".", or when the only "." is the first character
// (".bashrc"). "archive.TAR.GZ" gives "gz", "name." gives "". Pure.
std::string file_extension(std::string_view name);

// Full Unicode lower case (root locale), without the ICU round trip for
// ASCII text, which is what almost every file name is. Pure.
std::string lower_name(std::string_view name);

// Whether a folder holding an entry called `name` is a software project:
// the name in lower case equals one of package.json, cargo.toml,
// pyproject.toml, go.mod, pom.xml, build.gradle, composer.json, gemfile,
// requirements.txt, cmakelists.txt, .git, .sln, or ends with ".git" or
// ".sln". Pure.
bool is_project_marker(std::string_view name);

// Immutable after construction, so one instance may be shared by threads.
class ScanFilters {
 public:
  struct Patterns;  // compiled expressions, kept out of this header

  // Patterns that are not valid expressions on their own are dropped
  // silently; every other one works, also when the list cannot be compiled
  // as one set. They match anywhere in a name unless they anchor themselves.
  explicit ScanFilters(const AppSettings& settings);
  ~ScanFilters();
  ScanFilters(const ScanFilters&) = delete;
  ScanFilters& operator=(const ScanFilters&) = delete;

  // The folder name in lower case equals an excluded name or the name of the
  // organized folder, as the settings hold it or as the planner makes a
  // folder of it (sanitize_folder_name). Logged by the caller.
  bool excluded_dir_name(std::string_view name) const;
  // An excluded-folder pattern matches the name as it is.
  bool excluded_dir_pattern(std::string_view name) const;
  // A skipped-file-name pattern matches the name as it is.
  bool skipped_file_name(std::string_view name) const;
  // The extension (already lower case) is not empty and is skipped; the
  // settings' entries are compared with every leading "." removed.
  bool skipped_extension(std::string_view extension) const;

  bool include_hidden() const { return include_hidden_; }
  bool follow_symlinks() const { return follow_symlinks_; }
  bool preserve_project_folders() const { return preserve_project_folders_; }
  std::uint64_t min_file_size() const { return min_file_size_; }
  // Deepest entry depth yielded; the root is depth 0 and its entries depth 1.
  std::uint64_t depth_limit() const { return depth_limit_; }

 private:
  std::vector<std::string> excluded_dirs_;  // lower case, both names of the organized folder included
  std::vector<std::string> skip_extensions_;
  std::unique_ptr<Patterns> dir_patterns_;   // null when no valid pattern
  std::unique_ptr<Patterns> file_patterns_;  // null when no valid pattern
  std::uint64_t min_file_size_ = 0;
  std::uint64_t depth_limit_ = 0;
  bool include_hidden_ = false;
  bool follow_symlinks_ = false;
  bool preserve_project_folders_ = false;
};

}  // namespace ordanex
