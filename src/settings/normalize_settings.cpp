/*
 * Normalizes an AppSettings record in one pass. Ranged numbers are clamped without failing, while
 * the organized folder name and the folder paths are checked and can refuse the record. List
 * fields are cleaned, and both regex lists are validated together. The record arrives by value, is
 * changed in place and is returned whole on success; the first failing check returns InvalidInput,
 * and no later step runs.
 */
#include "settings/normalize_settings.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "settings/folder_settings.hpp"
#include "settings/regex_validation.hpp"

namespace ordanex {
namespace {

constexpr std::uint64_t kMaxDepth = 64;
constexpr std::uint64_t kMinSampleBytes = 1024;
constexpr std::uint64_t kMaxSampleBytes = 1024 * 1024;
constexpr std::uint64_t kMaxFilesPerFolder = 100;
constexpr float kMinConfidence = 0.1f;
constexpr float kMaxConfidence = 1.0f;
constexpr std::uint32_t kMaxArchiveDays = 36500;
constexpr std::array<std::string_view, 5> kThemes = {"light", "dark", "midnight", "ocean", "forest"};

// Trimming runs once, before the dots go: ". tmp" keeps its blank.
std::string clean_extension(std::string_view entry) {
  // Example: " .PART " is trimmed to ".PART", loses the dot and becomes "part"; "..." becomes
  // empty.
  std::string_view text = trim(entry);
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  return to_lower(text);
}

// The separator goes only between messages; an empty list gives an empty string.
std::string join(const std::vector<std::string>& messages, std::string_view separator) {
  std::string joined;
  for (const std::string& message : messages) {
    if (!joined.empty()) joined += separator;
    joined += message;
  }
  return joined;
}

}  // namespace

Result<AppSettings> normalize_settings(AppSettings settings) {
  // max_depth only has an upper bound, so 0 is kept.
  settings.max_depth = std::min(settings.max_depth, kMaxDepth);
  settings.content_sample_bytes = std::clamp(settings.content_sample_bytes, kMinSampleBytes, kMaxSampleBytes);
  // The explicit type makes the literal 1 a std::uint64_t, so both bounds match the field for
  // std::clamp.
  settings.min_files_per_folder = std::clamp<std::uint64_t>(settings.min_files_per_folder, 1, kMaxFilesPerFolder);

  settings.organized_root_name = std::string(trim(settings.organized_root_name));
  if (settings.organized_root_name.empty()) {
    return fail(invalid_input("The organized folder name cannot be empty"));
  }
  // This blank test has to come before check_folder_setting, which lets blank values pass; without
  // it a blank destination in custom mode would be accepted.
  if (settings.output_mode == OutputMode::kCustom &&
      (!settings.custom_output_dir || trim(*settings.custom_output_dir).empty())) {
    return fail(invalid_input("Select a destination folder or switch to in-place organization"));
  }
  // Files are moved into these folders, or watched and organized there
  // without a review: none may depend on the folder the program started in.
  if (settings.output_mode == OutputMode::kCustom) {
    if (auto absolute = check_folder_setting(FolderSetting::kCustomOutput, settings.custom_output_dir); !absolute) {
      return fail(std::move(absolute.error()));
    }
  }
  // These are pointers into the record, so each check sees the stored field. The order watch,
  // tray, vault decides which refusal wins when several folders are relative.
  for (const auto& [setting, value] : {std::pair{FolderSetting::kWatch, &settings.watch_folder},
                                       std::pair{FolderSetting::kTrayQuick, &settings.tray_quick_folder},
                                       std::pair{FolderSetting::kVault, &settings.sensitive_vault_dir}}) {
    if (auto absolute = check_folder_setting(setting, *value); !absolute) return fail(std::move(absolute.error()));
  }

  std::vector<std::string> extensions;
  for (const std::string& entry : settings.skip_extensions) {
    std::string cleaned = clean_extension(entry);
    // Entries that clean to nothing, such as "" or "...", are dropped; repeats are kept.
    if (!cleaned.empty()) extensions.push_back(std::move(cleaned));
  }
  settings.skip_extensions = std::move(extensions);

  std::vector<std::string> dirs;
  for (const std::string& entry : settings.excluded_dirs) {
    std::string_view trimmed = trim(entry);
    if (!trimmed.empty()) dirs.emplace_back(trimmed);
  }
  settings.excluded_dirs = std::move(dirs);

  // Both lists are validated before failing, so one refusal carries every bad pattern, file-name
  // ones first.
  std::vector<std::string> messages = validate_regex_patterns(settings.skip_filename_patterns);
  std::vector<std::string> dir_messages = validate_regex_patterns(settings.excluded_dir_patterns);
  messages.insert(messages.end(), std::make_move_iterator(dir_messages.begin()),
                  std::make_move_iterator(dir_messages.end()));
  if (!messages.empty()) return fail(invalid_input(join(messages, "; ")));

  // NaN passes both comparisons unchanged; the reader never yields one.
  if (settings.watch_min_confidence < kMinConfidence) settings.watch_min_confidence = kMinConfidence;
  if (settings.watch_min_confidence > kMaxConfidence) settings.watch_min_confidence = kMaxConfidence;
  settings.archive_older_than_days = std::clamp<std::uint32_t>(settings.archive_older_than_days, 1, kMaxArchiveDays);
  // Matching is exact, so "Dark" or " dark" also falls back to default_theme().
  if (std::find(kThemes.begin(), kThemes.end(), settings.theme) == kThemes.end()) settings.theme = default_theme();
  return settings;
}

}  // namespace ordanex
