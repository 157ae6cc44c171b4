/*
 * Works out when files count as archived: the cut-off is the current local time minus the
 * configured day count. A file is archived when its date falls before that cut-off. The archive
 * folder name falls back to "Archive" when the setting trims to nothing.
 */
#include "planner/archive_rule.hpp"

#include "base/text.hpp"
#include "planner/local_dates.hpp"

namespace ordanex {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

std::optional<std::int64_t> archive_cutoff(const AppSettings& settings, const DateTimeFields& now) {
  // A day count of 0 switches archiving off, the same as the flag.
  if (!settings.archive_enabled || settings.archive_older_than_days == 0) return std::nullopt;
  // The day count is widened before the multiplication. For example, 30 days gives a cut-off
  // 2,592,000 seconds before `now`.
  return local_seconds(now) - static_cast<std::int64_t>(settings.archive_older_than_days) * kSecondsPerDay;
}

// A file dated exactly at the cut-off stays where it is.
bool is_archived_date(const DateTimeFields& date, std::int64_t cutoff) { return local_seconds(date) < cutoff; }

std::string archive_folder_name(const AppSettings& settings) {
  const std::string_view trimmed = trim(settings.archive_folder_name);
  // A name of only spaces counts as empty.
  return trimmed.empty() ? std::string("Archive") : std::string(trimmed);
}

}  // namespace ordanex
