#pragma once
// The commands that replace the settings in force from the page: saving
// the record the user edited, and resetting to the defaults.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "settings/app_settings.hpp"
#include "commands/settings_effects.hpp"
#include "state/app_state.hpp"

namespace ordanex {

// An argument the command could not read. The command layer answers it
// with plain text, not with an AppError: see text().
struct ArgumentRejection {
  std::string key;     // "settings"
  std::string reason;  // the reader's one line: "missing field `logLevel`"
  // "invalid args `settings` for command `save_settings`: missing field `logLevel`"
  std::string text(std::string_view command) const;
};

using SaveSettingsFailure = std::variant<ArgumentRejection, AppError>;

// The body of save_settings. `settings_json` is the text of the argument
// `settings`; the reply is the returned record, written with
// encode_settings_response. In order:
//  1. reads the argument (settings_from_argument_json); a refusal is an
//     ArgumentRejection and nothing changes;
//  2. normalize_settings; its InvalidInput is the result, nothing changes;
//  3. under lock_settings_writer(): copies the settings held now (the
//     previous settings), writes the new ones with save_settings_file (its
//     error is the result, and file and held settings stay as they were),
//     swaps them into the state, and runs apply_settings_effects against
//     the previous settings (its error is the result; the new settings stay
//     written and held).
// Only the fields in which the record differs from the record it was
// edited from are this save's change: `edited_from` when given (the record
// the page showed, which may be older or newer than the one held here),
// else the settings held when the save began. When settings.json holds
// another record (another window saved it, whether or not this process
// has taken it yet), they are laid over that record (lay_changes_over, then
// normalize_settings), so the other save stays; the record written is the
// one held and the reply.
// Logs nothing itself. Neither claims nor looks at the busy flag. Safe to
// call from several threads: saves take turns, so settings.json always
// ends up holding the record the state holds.
std::expected<AppSettings, SaveSettingsFailure> save_settings(const AppState& state, std::string_view settings_json,
                                                              SettingsEffectTargets& targets,
                                                              FileSystem& fs = real_file_system());

// The same for a record the command layer has already read: steps 2 and 3.
Result<AppSettings> save_settings(const AppState& state, AppSettings received, SettingsEffectTargets& targets,
                                  const std::optional<AppSettings>& edited_from = std::nullopt,
                                  FileSystem& fs = real_file_system());

// After settings.json changed on disk (another window saved): under
// lock_settings_writer(), reads it (read_settings_file) and, when it holds
// a readable record that differs from the settings in force, swaps it into
// the state, brings the watch in line with it (apply_watch_settings) and
// gives it; otherwise changes nothing and gives none. Logs INFO "settings
// saved in another window taken" when it changed them. Thread-safe.
std::optional<AppSettings> adopt_stored_settings(const AppState& state, WatcherLauncher& launcher,
                                                 FileSystem& fs = real_file_system());

// The body of reset_settings: under lock_settings_writer(), writes
// default_settings() to settings.json (its error is the result, nothing
// changes), swaps them into the state and logs INFO "settings reset to
// defaults" (target quorvane_lib::commands). Gives the defaults, the reply.
// Touches neither the file-manager entry nor the watched folder.
// Thread-safe.
Result<AppSettings> reset_settings(const AppState& state, FileSystem& fs = real_file_system());

}  // namespace ordanex
