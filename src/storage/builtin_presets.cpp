/*
 * Builds each built-in preset from the default settings, lets a small function change a few
 * values, then gives it an id and a creation time.
 */
#include "storage/builtin_presets.hpp"

#include <functional>
#include <string_view>

#include "base/uuid.hpp"

namespace ordanex {
namespace {

// Each call draws a fresh v4 id and reads the clock once, so presets built in one run never share
// an id but may carry different createdAt values.
SettingsPreset make_preset(std::string_view name, std::string_view description,
                           const std::function<void(AppSettings&)>& set_values, const Clock& clock) {
  // The callback starts from the full defaults, so any member it leaves alone keeps its default
  // value.
  AppSettings settings = default_settings();
  set_values(settings);
  return SettingsPreset{new_uuid_v4(), std::string(name), std::string(description), std::move(settings),
                        rfc3339_local_now(clock)};
}

}  // namespace

std::vector<SettingsPreset> builtin_presets(const Clock& clock) {
  std::vector<SettingsPreset> presets;
  // Presets are appended in the order the header lists them.
  presets.push_back(make_preset(
      "Downloads cleanup", "Move mode, year/month grouping, duplicate detection",
      [](AppSettings& s) {
        s.organized_root_name = "Organized";
        s.date_grouping = DateGrouping::kYearMonth;
        s.detect_duplicates = true;
      },
      clock));
  presets.push_back(make_preset(
      "Photo library", "EXIF-based grouping, copy mode, subcategories",
      [](AppSettings& s) {
        s.organized_root_name = "Photos";
        s.date_grouping = DateGrouping::kYearMonth;
        s.operation = FileOperation::kCopy;
        s.use_exif_dates = true;
      },
      clock));
  presets.push_back(make_preset(
      "Work documents", "Content analysis, invoices/resumes subcategories",
      [](AppSettings& s) {
        s.organized_root_name = "Work";
        s.use_subcategories = true;
        s.read_content = true;
        s.conflict_policy = ConflictPolicy::kRename;
      },
      clock));
  return presets;
}

}  // namespace ordanex
