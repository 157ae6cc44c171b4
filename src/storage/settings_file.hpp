#pragma once
// settings.json in the configuration folder: written by atomic replace,
// read once at start-up.

#include <filesystem>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "settings/app_settings.hpp"

namespace ordanex {

// Writes `settings` in the pretty form to `config_dir`/settings.json by
// atomic replace (through settings.tmp; the folder is created, mode 0700,
// when missing; the file has mode 0600). On success logs INFO "settings
// saved" without fields; on failure gives write_file_atomic's error
// unchanged, logs nothing, and the previous settings.json stays intact.
// Never logs the record: it holds the vault password hash.
// Thread-safe: writers of the same folder take turns.
Status save_settings_file(const std::filesystem::path& config_dir, const AppSettings& settings,
                          FileSystem& fs = real_file_system());

// Reads `config_dir`/settings.json; never fails, never writes a settings
// file. Exactly one of five outcomes, each logged (target
// "quorvane_lib::storage"):
//  1. no metadata (missing, or any failure): INFO "settings file not found,
//     using defaults"; defaults.
//  2. unreadable or not UTF-8: ERROR "failed to read settings" {path,
//     error}; defaults; the file is left alone.
//  3. a whole settings document: INFO "settings loaded" {path}; the record.
//  4. anything else: ERROR "corrupt settings file, resetting to defaults"
//     {path, error: the reader's text}; the file is renamed to
//     settings.invalid.json (replacing an older one) and kept for the user;
//     defaults.
//  5. as 4 but the rename fails: then also ERROR "failed to quarantine
//     corrupt settings file" {error}; the file stays.
// Meant for start-up, before anything else uses the folder.
AppSettings load_settings_file(const std::filesystem::path& config_dir, FileSystem& fs = real_file_system());

}  // namespace ordanex
