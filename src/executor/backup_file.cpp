/*
 * Builds the backup names of a destination file and moves the file aside under one, or back again.
 * A backup name is the file name, shortened if needed, then ".replaced-", the local time to the
 * second and, from the second attempt on, "-{attempt}". move_aside_as_backup tries attempt 0, 1,
 * 2, ... with a rename that never replaces, until a name is free. restore_backup makes the reverse
 * rename and only logs when it fails. backup_name_prefix gives the part every such name starts
 * with.
 */
#include "executor/backup_file.hpp"

#include <cerrno>

#include "base/log.hpp"
#include "base/text.hpp"
#include "fs/noreplace_rename.hpp"
#include "planner/destination_names.hpp"

namespace ordanex {
namespace {

// The log target of the warning restore_backup writes.
constexpr std::string_view kTarget = "quorvane_lib::executor";
// Far more than one second can hold; past it something else is wrong.
constexpr int kMaxAttempts = 10000;

constexpr std::string_view kBackupMarker = ".replaced-";
// 4 digits of year plus five 2-digit fields: 4 + 5 × 2 = 14, the length format_time gives for that
// pattern.
constexpr std::size_t kBackupTimeLength = 14;  // %Y%m%d%H%M%S

// A path with no file name, such as "/out/", is backed up under "file".
std::string name_to_back_up(const std::filesystem::path& destination) {
  return destination.has_filename() ? decode_utf8_lossy(destination.filename().native()) : "file";
}

}  // namespace

std::string backup_file_name(const std::filesystem::path& destination, const DateTimeFields& when, int attempt) {
  // For 2026-12-14 09:05:07 the suffix is ".replaced-20261214090507"; attempt 3 makes it
  // ".replaced-20261214090507-3".
  std::string suffix = std::string(kBackupMarker) + format_time(when, "%Y%m%d%H%M%S");
  if (attempt > 0) suffix += "-" + std::to_string(attempt);
  // The name gives way, never the suffix: a long name still gets a backup.
  return fit_file_name(name_to_back_up(destination), kMaxFileNameBytes - suffix.size()) + suffix;
}

std::string backup_name_prefix(const std::filesystem::path& destination) {
  // Only the marker and the time are reserved here, not an attempt counter.
  const std::size_t suffix = kBackupMarker.size() + kBackupTimeLength;
  std::string prefix = fit_file_name(name_to_back_up(destination), kMaxFileNameBytes - suffix);
  prefix += kBackupMarker;
  return prefix;
}

Result<std::filesystem::path> move_aside_as_backup(
    const std::filesystem::path& destination, const Clock& clock, FileSystem& fs,
    const std::function<Status(const std::filesystem::path& backup)>& announce, ClaimWatch* claims) {
  // Read once, so every attempt shares one timestamp and the names differ only by the counter.
  const DateTimeFields when = local_fields(clock.now());
  const std::filesystem::path folder = destination.parent_path();
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const std::filesystem::path backup = folder / backup_file_name(destination, when, attempt);
    if (announce) {
      // Announced before the rename, so the caller can record the name first; a refused
      // announcement ends the loop before any rename of that name.
      if (Status told = announce(backup); !told) return fail(std::move(told.error()));
    }
    auto renamed = rename_noreplace_os(destination, backup, fs, claims);
    if (renamed) return backup;
    // Only a name already taken moves on to the next attempt; any other error ends the loop at
    // once.
    if (renamed.error() != EEXIST) return fail(error_from_errno(destination, renamed.error()));
  }
  // All kMaxAttempts names were taken.
  return fail(error_from_errno(destination, EEXIST));
}

void restore_backup(const std::filesystem::path& backup, const std::filesystem::path& destination, FileSystem& fs,
                    ClaimWatch* claims) {
  auto renamed = rename_noreplace_os(backup, destination, fs, claims);
  // A failed restore is not returned to the caller; the warning below is its only trace.
  if (renamed) return;
  log::warn(kTarget, "backup could not be restored",
            {log::field("backup", decode_utf8_lossy(backup.native())),
             log::field("destination", decode_utf8_lossy(destination.native())),
             log::field("error", SourceError::from_errno(renamed.error()).text())});
}

}  // namespace ordanex
