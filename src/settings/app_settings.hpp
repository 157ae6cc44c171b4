#pragma once
// The user's configuration: one record of 50 fields that steers scanning,
// classification, planning, applying, duplicate handling, the watched
// folder, the tray, the file-manager entry and the vault.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings_enums.hpp"

namespace ordanex {

// Default texts, shared by the defaults, the reader's values for absent
// keys and the repairs made when settings are saved. Each call gives a new
// text. Pure; thread-safe.
std::string default_theme();                // "light"
std::string default_rename_template();      // "{original}.{ext}"
std::string default_archive_folder_name();  // "Archive"

// A plain value: owns every text and list, shares nothing with any other
// record. Members are declared in the order of their JSON keys (the table
// in settings_fields.hpp is that order). The member initialisers are the
// defaults, so `AppSettings{}` equals default_settings().
//
// The reader checks types only; ranges, trimming, patterns and the theme
// are repaired when the user saves. Holds the vault password hash: never
// log a record or any part of it.
struct AppSettings {
  std::uint64_t max_depth = 8;      // deepest folder level the scanner descends into
  bool include_hidden = false;      // hidden files and folders are scanned too
  bool follow_symlinks = false;     // symbolic links are followed while scanning
  std::uint64_t min_file_size = 0;  // smaller files (bytes) are skipped
  bool use_subcategories = true;    // false: main category folders only
  DateGrouping date_grouping = DateGrouping::kNone;
  ConflictPolicy conflict_policy = ConflictPolicy::kRename;
  FileOperation operation = FileOperation::kMove;
  OutputMode output_mode = OutputMode::kInPlace;
  std::optional<std::string> custom_output_dir;   // destination of OutputMode::kCustom
  std::string organized_root_name = "Organized";  // folder made in each source for kInPlace
  bool read_content = true;                       // text and PDF content is sampled
  std::uint64_t content_sample_bytes = 16384;     // size of that sample
  bool detect_duplicates = false;
  std::uint64_t min_files_per_folder = 1;  // smaller subcategories merge into the main one
  std::vector<std::string> skip_extensions = {"lnk", "url", "tmp", "crdownload"};
  std::vector<std::string> excluded_dirs = {"node_modules",
                                            ".git",
                                            ".svn",
                                            "$RECYCLE.BIN",
                                            "System Volume Information",
                                            "target",
                                            "__pycache__",
                                            ".venv",
                                            "venv",
                                            ".cache",
                                            "AppData",
                                            "Windows",
                                            "Program Files",
                                            "Program Files (x86)"};
  bool preserve_project_folders = true;  // recognised software projects are not scanned
  std::string log_level = "INFO";        // stored and written back; changes nothing
  std::string theme = default_theme();
  DuplicateHashMode duplicate_hash_mode = DuplicateHashMode::kPartial;
  DuplicatePolicy duplicate_policy = DuplicatePolicy::kKeepFirst;
  std::vector<std::string> skip_filename_patterns = {"~\\$.*", ".*\\.part$", "^\\.#.*"};  // over file names
  std::vector<std::string> excluded_dir_patterns;                                         // over folder names
  bool watch_enabled = false;
  std::optional<std::string> watch_folder;
  bool watch_auto_analyze = false;
  bool watch_auto_execute = false;
  float watch_min_confidence = 0.75f;  // least confidence for an automatic apply
  bool minimize_to_tray = false;
  std::optional<std::string> tray_quick_folder;
  bool shell_integration_enabled = false;
  bool use_scan_cache = true;
  bool rename_enabled = false;
  std::string rename_template = default_rename_template();
  bool archive_enabled = false;
  std::uint32_t archive_older_than_days = 365;
  std::string archive_folder_name = default_archive_folder_name();
  bool warn_cloud_files = true;
  bool sensitive_enabled = false;
  std::optional<std::string> sensitive_password_hash;  // secret: never logged
  std::optional<std::string> sensitive_vault_dir;      // none: the planner's default folder
  bool encrypt_sensitive_files = false;
  bool cleanup_empty_dirs = false;
  bool verify_after_execute = true;
  bool verify_full_hash = false;
  bool learn_from_corrections = true;
  bool use_exif_dates = true;
  bool use_media_metadata = true;
  std::optional<std::string> active_preset_id;

  // Field by field; floats compare as values (0.75f == 0.75f).
  bool operator==(const AppSettings&) const = default;
};

// A new record holding the defaults. Pure; thread-safe.
AppSettings default_settings();

// An independent copy: every text and list is copied. Whoever takes the
// settings out of the shared state copies them with this under its lock.
AppSettings clone_settings(const AppSettings& settings);

}  // namespace ordanex
