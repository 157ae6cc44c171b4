#pragma once
// Bringing a settings record the user saves into range and shape.

#include "base/app_error.hpp"
#include "settings/app_settings.hpp"

namespace ordanex {

// Takes the record just read from the page and gives the record to store,
// in these steps and this order:
//   1. maxDepth at most 64;
//   2. contentSampleBytes into 1024..1048576;
//   3. minFilesPerFolder into 1..100;
//   4. organizedRootName trimmed; empty fails "The organized folder name
//      cannot be empty";
//   5. with the custom output mode, customOutputDir must be present and not
//      blank (it is kept untrimmed), else fails "Select a destination
//      folder or switch to in-place organization"; in that mode it must
//      also be an absolute path once trimmed;
//   5a. watchFolder, trayQuickFolder (both trimmed) and sensitiveVaultDir
//      (as stored), when set and not blank, must be absolute paths, checked
//      in this order (check_folder_setting gives the reason);
//   6. skipExtensions: each trimmed, then every leading "." removed, then
//      fully lower-cased; empty ones dropped, order and repeats kept;
//   7. excludedDirs: each trimmed; empty ones dropped;
//   8. skipFilenamePatterns then excludedDirPatterns must compile: every
//      message of validate_regex_patterns, joined with "; ", is the reason;
//   9. watchMinConfidence into 0.1..1.0 (as floats);
//  10. archiveOlderThanDays into 1..36500;
//  11. theme: anything but "light", "dark", "midnight", "ocean", "forest"
//      (byte for byte) becomes "light".
// Failures are InvalidInput, the earliest failing step deciding the reason.
// Every other field is kept as sent. Trimming removes Unicode White_Space.
// No other effect. Pure; thread-safe.
Result<AppSettings> normalize_settings(AppSettings settings);

}  // namespace ordanex
