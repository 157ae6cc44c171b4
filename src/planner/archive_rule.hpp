#pragma once
// Which files go under the archive folder: those dated before now minus
// the configured number of days.

#include <cstdint>
#include <optional>
#include <string>

#include "base/time.hpp"
#include "settings/app_settings.hpp"

namespace ordanex {

// The instant before which a dated file is archived, in local_seconds:
// now minus `archiveOlderThanDays` × 86400, computed in 64 bits so every day
// count of the setting (up to 2^32 - 1, about 11.7 million years) gives a
// valid cut-off. None when archiving is off or the day count is 0. Pure.
std::optional<std::int64_t> archive_cutoff(const AppSettings& settings, const DateTimeFields& now);

// True when `date` lies strictly before `cutoff`.
bool is_archived_date(const DateTimeFields& date, std::int64_t cutoff);

// `archiveFolderName` trimmed, or "Archive" when that leaves nothing
// (the caller sanitises it). Pure.
std::string archive_folder_name(const AppSettings& settings);

}  // namespace ordanex
