#pragma once
// settings.json in the configuration folder: written by atomic replace,
// read once at start-up.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "settings/app_settings.hpp"

namespace ordanex {

// The largest settings.json read; a larger one is handled as unreadable.
inline constexpr std::size_t kMaxSettingsFileBytes = 16 * 1024 * 1024;

// Writes `settings` in the pretty form to `config_dir`/settings.json by
// atomic replace (the folder is created, mode 0700, when missing; the file
// has mode 0600), holding the store lock of settings.json (fs/store_lock.hpp)
// so a writer in another process never interleaves. A settings.json standing
// there that is no readable settings document (unreadable, not UTF-8, too
// large, corrupt) is first set aside (fs/set_aside.hpp: settings.invalid.json,
// settings.invalid.1.json, ...; earlier ones are kept) with WARN "unreadable
// settings file set aside" {path, to}, so the user's settings are never
// written over unseen; when that fails, nothing is written and its error is
// given. On success logs INFO "settings saved" without fields; on failure
// gives write_file_atomic's error unchanged and the previous settings.json
// stays intact. Never logs the record: it holds the vault password hash.
// Must not be called while holding the settings store lock (see
// update_settings_file). Thread-safe.
Status save_settings_file(const std::filesystem::path& config_dir, const AppSettings& settings,
                          FileSystem& fs = real_file_system());

// One load, change and save of settings.json under its store lock, so a
// change made meanwhile by another process (a password set there) is built
// upon, never lost: reads the stored record (defaults when missing or not
// a readable settings document), applies `change` to it, and saves it as
// save_settings_file does (setting aside what could not be read). Gives the
// record as saved. `change` must not save settings itself.
Result<AppSettings> update_settings_file(const std::filesystem::path& config_dir,
                                         const std::function<void(AppSettings&)>& change,
                                         FileSystem& fs = real_file_system());

// The same load and save for a change that may refuse: `make` gets the
// stored record (none when missing or not a readable settings document)
// and gives the record to save, or an error, which is the result and
// leaves the file as it was.
Result<AppSettings> replace_settings_file(
    const std::filesystem::path& config_dir,
    const std::function<Result<AppSettings>(std::optional<AppSettings> stored)>& make,
    FileSystem& fs = real_file_system());

// The record settings.json holds now, or none when it is missing or no
// readable settings document; logs nothing, sets nothing aside. For a
// look at what another process saved.
std::optional<AppSettings> read_settings_file(const std::filesystem::path& config_dir,
                                              FileSystem& fs = real_file_system());

// Reads `config_dir`/settings.json; never fails, never writes a settings
// file. Exactly one of five outcomes, each logged (target
// "quorvane_lib::storage"):
//  1. no metadata (missing, or any failure): INFO "settings file not found,
//     using defaults"; defaults.
//  2. unreadable, not UTF-8 or larger than kMaxSettingsFileBytes: ERROR
//     "failed to read settings" {path, error}; defaults; the file is left
//     alone (the next save sets it aside).
//  3. a whole settings document: INFO "settings loaded" {path}; the record.
//  4. anything else: ERROR "corrupt settings file, resetting to defaults"
//     {path, error: the reader's text}; under the store lock, the file is
//     set aside (settings.invalid.json, or the first free numbered name:
//     earlier ones are kept) and kept for the user; defaults.
//  5. as 4 but the set-aside fails: then also ERROR "failed to quarantine
//     corrupt settings file" {error}; the file stays.
// Meant for start-up, before anything else uses the folder.
AppSettings load_settings_file(const std::filesystem::path& config_dir, FileSystem& fs = real_file_system());

}  // namespace ordanex
