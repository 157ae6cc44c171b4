#pragma once
// The one table of the settings record's JSON form: each field's member,
// its key, and the value the reader gives it when its key is absent (or its
// element is cut off in the array form). The reader and both writers expand
// this table, so they cannot disagree on keys or order. Internal to the
// settings module.
//
// X(member, json_key, absent): `absent` is kRequired when the key must be
// present, else the value taken in its place. Two absent values differ from
// the defaults: skip_filename_patterns (empty, not the three patterns) and
// archive_older_than_days (0, not 365).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "settings/app_settings.hpp"

namespace ordanex::settings_fields {

struct Required {};
inline constexpr Required kRequired{};

using Texts = std::vector<std::string>;

#define ORDANEX_APP_SETTINGS_FIELDS(X)                                       \
  X(max_depth, "maxDepth", kRequired)                                        \
  X(include_hidden, "includeHidden", kRequired)                              \
  X(follow_symlinks, "followSymlinks", kRequired)                            \
  X(min_file_size, "minFileSize", kRequired)                                 \
  X(use_subcategories, "useSubcategories", kRequired)                        \
  X(date_grouping, "dateGrouping", kRequired)                                \
  X(conflict_policy, "conflictPolicy", kRequired)                            \
  X(operation, "operation", kRequired)                                       \
  X(output_mode, "outputMode", kRequired)                                    \
  X(custom_output_dir, "customOutputDir", std::nullopt)                      \
  X(organized_root_name, "organizedRootName", kRequired)                     \
  X(read_content, "readContent", kRequired)                                  \
  X(content_sample_bytes, "contentSampleBytes", kRequired)                   \
  X(detect_duplicates, "detectDuplicates", kRequired)                        \
  X(min_files_per_folder, "minFilesPerFolder", kRequired)                    \
  X(skip_extensions, "skipExtensions", kRequired)                            \
  X(excluded_dirs, "excludedDirs", kRequired)                                \
  X(preserve_project_folders, "preserveProjectFolders", kRequired)           \
  X(log_level, "logLevel", kRequired)                                        \
  X(theme, "theme", default_theme())                                         \
  X(duplicate_hash_mode, "duplicateHashMode", DuplicateHashMode::kPartial)   \
  X(duplicate_policy, "duplicatePolicy", DuplicatePolicy::kKeepFirst)        \
  X(skip_filename_patterns, "skipFilenamePatterns", Texts{})                 \
  X(excluded_dir_patterns, "excludedDirPatterns", Texts{})                   \
  X(watch_enabled, "watchEnabled", false)                                    \
  X(watch_folder, "watchFolder", std::nullopt)                               \
  X(watch_auto_analyze, "watchAutoAnalyze", false)                           \
  X(watch_auto_execute, "watchAutoExecute", false)                           \
  X(watch_min_confidence, "watchMinConfidence", 0.75f)                       \
  X(minimize_to_tray, "minimizeToTray", false)                               \
  X(tray_quick_folder, "trayQuickFolder", std::nullopt)                      \
  X(shell_integration_enabled, "shellIntegrationEnabled", false)             \
  X(use_scan_cache, "useScanCache", true)                                    \
  X(rename_enabled, "renameEnabled", false)                                  \
  X(rename_template, "renameTemplate", default_rename_template())            \
  X(archive_enabled, "archiveEnabled", false)                                \
  X(archive_older_than_days, "archiveOlderThanDays", 0u)                     \
  X(archive_folder_name, "archiveFolderName", default_archive_folder_name()) \
  X(warn_cloud_files, "warnCloudFiles", true)                                \
  X(sensitive_enabled, "sensitiveEnabled", false)                            \
  X(sensitive_password_hash, "sensitivePasswordHash", std::nullopt)          \
  X(sensitive_vault_dir, "sensitiveVaultDir", std::nullopt)                  \
  X(encrypt_sensitive_files, "encryptSensitiveFiles", false)                 \
  X(cleanup_empty_dirs, "cleanupEmptyDirs", false)                           \
  X(verify_after_execute, "verifyAfterExecute", true)                        \
  X(verify_full_hash, "verifyFullHash", false)                               \
  X(learn_from_corrections, "learnFromCorrections", true)                    \
  X(use_exif_dates, "useExifDates", true)                                    \
  X(use_media_metadata, "useMediaMetadata", true)                            \
  X(active_preset_id, "activePresetId", std::nullopt)

// Field positions, in table order: kField_max_depth == 0, ...
enum FieldIndex : std::size_t {
#define ORDANEX_FIELD_INDEX(member, json_key, absent) kField_##member,
  ORDANEX_APP_SETTINGS_FIELDS(ORDANEX_FIELD_INDEX)
#undef ORDANEX_FIELD_INDEX
      kFieldCount
};
static_assert(kFieldCount == 50);

inline constexpr std::array<std::string_view, kFieldCount> kKeys = {
#define ORDANEX_FIELD_KEY(member, json_key, absent) json_key,
    ORDANEX_APP_SETTINGS_FIELDS(ORDANEX_FIELD_KEY)
#undef ORDANEX_FIELD_KEY
};

// Whether an `absent` column entry marks a required key (unevaluated, so
// the table's non-constexpr values may be asked).
#define ORDANEX_FIELD_IS_REQUIRED(absent) \
  (std::is_same_v<std::remove_cvref_t<decltype(absent)>, ::ordanex::settings_fields::Required>)

// The array form must reach the last required field: 19 elements.
inline constexpr std::size_t kMinArrayLength = [] {
  std::size_t last = 0;
#define ORDANEX_FIELD_LAST_REQUIRED(member, json_key, absent) \
  if (ORDANEX_FIELD_IS_REQUIRED(absent)) last = kField_##member + 1;
  ORDANEX_APP_SETTINGS_FIELDS(ORDANEX_FIELD_LAST_REQUIRED)
#undef ORDANEX_FIELD_LAST_REQUIRED
  return last;
}();
static_assert(kMinArrayLength == 19);

}  // namespace ordanex::settings_fields
