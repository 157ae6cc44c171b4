/*
 * Saves, adopts and resets the settings in force, keeping settings.json and the state's settings
 * the same. A save reads the argument JSON, normalizes the record, then under the settings writer
 * lock copies the held settings, rewrites settings.json through replace_settings_file with a
 * callback that merges this save's change into what is stored, swaps the result into the state and
 * runs the settings effects against the copy. Adopting a changed file and resetting take the same
 * writer lock, so no two writers interleave their file write and their swap.
 */
#include "commands/settings_commands.hpp"

#include <utility>

#include "base/log.hpp"
#include "commands/command_args.hpp"
#include "commands/command_failure_log.hpp"
#include "settings/normalize_settings.hpp"
#include "settings/settings_merge.hpp"
#include "settings/settings_argument.hpp"
#include "storage/settings_file.hpp"
#include "storage/settings_writer_lock.hpp"

namespace ordanex {

// Builds the plain-text refusal from the argument key, the command name and the reader's reason.
std::string ArgumentRejection::text(std::string_view command) const {
  return invalid_args_text(key, command, reason);
}

// A parse failure becomes an ArgumentRejection keyed "settings"; any later failure is an AppError
// in the same variant. No edited-from record is passed, so the held settings are the base.
std::expected<AppSettings, SaveSettingsFailure> save_settings(const AppState& state, std::string_view settings_json,
                                                              SettingsEffectTargets& targets, FileSystem& fs) {
  auto read = settings_from_argument_json(settings_json);
  if (!read) return std::unexpected(ArgumentRejection{"settings", std::move(read.error())});
  auto saved = save_settings(state, std::move(*read), targets, std::nullopt, fs);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return std::move(*saved);
}

Result<AppSettings> save_settings(const AppState& state, AppSettings received, SettingsEffectTargets& targets,
                                  const std::optional<AppSettings>& edited_from, FileSystem& fs) {
  // A refused record returns before the lock is taken, so neither the file nor the state changes.
  auto normalized = normalize_settings(std::move(received));
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  // Compared as the record is: normalized like it.
  std::optional<AppSettings> base;
  // The base is normalized like the received record, so a field the normalization alone changes
  // (say a trimmed name) is not taken for a user's edit; a base that fails normalization is used
  // as given.
  if (edited_from) {
    auto normal_base = normalize_settings(clone_settings(*edited_from));
    base = normal_base ? std::move(*normal_base) : clone_settings(*edited_from);
  }

  // Held to the end, so the effects of two saves also run in the order of
  // their swaps and each compares with the settings it replaced.
  const auto writer = lock_settings_writer();
  // Copied under the lock, so the effects compare against exactly the settings this save replaces,
  // even when another writer is waiting.
  const AppSettings previous = current_settings(state);
  if (!base) base = clone_settings(previous);
  // Another window may have saved since the page read the record: only
  // what differs from the record it edited is this user's change, and it
  // is laid over what is stored now.
  auto saved = replace_settings_file(
      state.paths->config_dir,
      [&](std::optional<AppSettings> stored) -> Result<AppSettings> {
        // With no stored record, the held settings stand in for it.
        AppSettings onto = stored ? std::move(*stored) : clone_settings(previous);
        // When the stored record is still the base, nobody else saved in between and the received
        // record is written whole.
        if (onto == *base) return clone_settings(*normalized);
        // Otherwise only the fields that differ from the base are copied onto the stored record,
        // which is normalized again; a failure there aborts the write.
        lay_changes_over(*base, *normalized, onto);
        return normalize_settings(std::move(onto));
      },
      fs);
  // A failed write returns before the swap, so the held settings stay as they were.
  if (!saved) return std::unexpected(std::move(saved.error()));
  *state.settings->lock() = clone_settings(*saved);
  // The effects run after the swap; their failure is returned, but the new settings stay written
  // and held.
  if (auto effects = apply_settings_effects(previous, *saved, *state.watch, targets); !effects) {
    return std::unexpected(std::move(effects.error()));
  }
  return std::move(*saved);
}

// An unreadable file, or one equal to the held settings, changes nothing and gives none.
std::optional<AppSettings> adopt_stored_settings(const AppState& state, WatcherLauncher& launcher, FileSystem& fs) {
  const auto writer = lock_settings_writer();
  std::optional<AppSettings> stored = read_settings_file(state.paths->config_dir, fs);
  const AppSettings previous = current_settings(state);
  if (!stored || *stored == previous) return std::nullopt;
  *state.settings->lock() = clone_settings(*stored);
  // Only the watch is brought in line; the file-manager entry is not touched.
  apply_watch_settings(previous, *stored, *state.watch, launcher);
  log::info(kCommandsLogTarget, "settings saved in another window taken");
  return stored;
}

Result<AppSettings> reset_settings(const AppState& state, FileSystem& fs) {
  const auto writer = lock_settings_writer();
  AppSettings defaults = default_settings();
  // The file is written before the swap, so a failed write leaves the held settings as they were;
  // no effects run.
  if (auto written = save_settings_file(state.paths->config_dir, defaults, fs); !written) return fail(written.error());
  *state.settings->lock() = clone_settings(defaults);
  log::info(kCommandsLogTarget, "settings reset to defaults");
  return defaults;
}

}  // namespace ordanex
