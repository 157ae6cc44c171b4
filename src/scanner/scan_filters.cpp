#include "scanner/scan_filters.hpp"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <array>
#include <limits>

#include "base/safe_names.hpp"
#include "base/text.hpp"

namespace ordanex {
namespace {

constexpr std::array<std::string_view, 12> kProjectMarkers = {
    "package.json",  "cargo.toml", "pyproject.toml",   "go.mod",         "pom.xml", "build.gradle",
    "composer.json", "gemfile",    "requirements.txt", "cmakelists.txt", ".git",    ".sln"};

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// The valid patterns of one list, matched anywhere in a name. Usually as
// one set, in a single pass over a name; RE2 runs in linear time, so a
// user's pattern cannot stall the scan. A set holds all its patterns in one
// program with one memory budget, so patterns that compile alone may not
// compile together, and a set can run out of memory while matching: then
// each pattern is matched on its own, and only a pattern that does not
// compile on its own is ever left out.
struct ScanFilters::Patterns {
  std::unique_ptr<RE2::Set> set;           // null when the valid patterns do not compile together
  std::vector<std::unique_ptr<RE2>> each;  // every pattern that compiles on its own
};

namespace {

// Null when no pattern compiles.
std::unique_ptr<ScanFilters::Patterns> compile_patterns(const std::vector<std::string>& patterns) {
  RE2::Options options;
  options.set_log_errors(false);
  auto compiled = std::make_unique<ScanFilters::Patterns>();
  for (const std::string& pattern : patterns) {
    auto regex = std::make_unique<RE2>(pattern, options);
    if (regex->ok()) compiled->each.push_back(std::move(regex));
  }
  if (compiled->each.empty()) return nullptr;
  auto set = std::make_unique<RE2::Set>(options, RE2::UNANCHORED);
  bool added_all = true;
  for (const auto& regex : compiled->each) {
    if (set->Add(regex->pattern(), nullptr) < 0) added_all = false;
  }
  if (added_all && set->Compile()) compiled->set = std::move(set);
  return compiled;
}

bool any_match(const ScanFilters::Patterns* patterns, std::string_view name) {
  if (patterns == nullptr) return false;
  if (patterns->set) {
    RE2::Set::ErrorInfo error{};
    if (patterns->set->Match(name, nullptr, &error)) return true;
    if (error.kind == RE2::Set::kNoError) return false;
  }
  return std::any_of(patterns->each.begin(), patterns->each.end(),
                     [&](const std::unique_ptr<RE2>& regex) { return RE2::PartialMatch(name, *regex); });
}

}  // namespace

std::string lower_name(std::string_view name) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return to_lower(name);
  std::string lowered(name);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::string file_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return lower_name(name.substr(dot + 1));
}

namespace {

// `text` equals the lower-case ASCII `lower` in ASCII letter case.
bool ascii_equal_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

bool is_project_marker(std::string_view name) {
  // Every entry of every folder is asked: ASCII names, nearly all of them,
  // are compared in place without a lower-cased copy.
  if (is_ascii(name)) {
    for (std::string_view marker : kProjectMarkers) {
      if (ascii_equal_ignoring_case(name, marker)) return true;
      if (marker.starts_with('.') && name.size() >= marker.size() &&
          ascii_equal_ignoring_case(name.substr(name.size() - marker.size()), marker)) {
        return true;
      }
    }
    return false;
  }
  const std::string lowered = lower_name(name);
  for (std::string_view marker : kProjectMarkers) {
    if (lowered == marker) return true;
    if (marker.starts_with('.') && std::string_view(lowered).ends_with(marker)) return true;
  }
  return false;
}

ScanFilters::ScanFilters(const AppSettings& settings)
    : min_file_size_(settings.min_file_size),
      include_hidden_(settings.include_hidden),
      follow_symlinks_(settings.follow_symlinks),
      preserve_project_folders_(settings.preserve_project_folders) {
  constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
  depth_limit_ = settings.max_depth == kUnlimited ? kUnlimited : settings.max_depth + 1;
  excluded_dirs_.reserve(settings.excluded_dirs.size() + 2);
  for (const std::string& dir : settings.excluded_dirs) excluded_dirs_.push_back(lower_name(dir));
  // The planner makes the organized folder under the cleaned name ("Sorted:
  // 2024" becomes "Sorted_ 2024", "Files." becomes "Files"): both names are
  // left out, so what was organized is never sorted again.
  excluded_dirs_.push_back(lower_name(settings.organized_root_name));
  excluded_dirs_.push_back(lower_name(sanitize_folder_name(settings.organized_root_name)));
  for (const std::string& extension : settings.skip_extensions) {
    const std::size_t first = extension.find_first_not_of('.');
    skip_extensions_.push_back(first == std::string::npos ? std::string() : lower_name(extension.substr(first)));
  }
  dir_patterns_ = compile_patterns(settings.excluded_dir_patterns);
  file_patterns_ = compile_patterns(settings.skip_filename_patterns);
}

ScanFilters::~ScanFilters() = default;

bool ScanFilters::excluded_dir_name(std::string_view name) const { return contains(excluded_dirs_, lower_name(name)); }

bool ScanFilters::excluded_dir_pattern(std::string_view name) const { return any_match(dir_patterns_.get(), name); }

bool ScanFilters::skipped_file_name(std::string_view name) const { return any_match(file_patterns_.get(), name); }

bool ScanFilters::skipped_extension(std::string_view extension) const {
  return !extension.empty() && contains(skip_extensions_, extension);
}

}  // namespace ordanex
