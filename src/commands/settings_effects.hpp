#pragma once
// What saving the settings changes outside them: the file-manager entry and
// the watched folder.

#include <filesystem>
#include <functional>

#include "base/app_error.hpp"
#include "settings/app_settings.hpp"
#include "state/watch_state.hpp"

namespace ordanex {

// The path of the running program (/proc/self/exe), or Internal with the
// system's text when it cannot be read. Thread-safe.
Result<std::filesystem::path> running_executable_path();

// The outside world a settings save reaches. The desktop layer provides the
// real ones; tests provide fakes. Each must be thread-safe.
struct SettingsEffectTargets {
  ShellMenuIntegration& shell_menu;
  WatcherLauncher& watcher_launcher;
  std::function<Result<std::filesystem::path>()> executable_path = running_executable_path;
};

// Brings the file-manager entry and the watched folder in line with `next`,
// after `next` has replaced `previous` in the state, in this order:
//  1. when shellIntegrationEnabled differs: looks up the program's path
//     (its failure is the result) and installs the entry with it when the
//     new value is true, removes it when false; a failed install is the
//     result and step 2 is skipped;
//  2. with watchEnabled and a watchFolder that is not blank: starts the
//     watcher on the trimmed folder, unless the previous settings watched
//     the very same folder text and a folder is being watched now; a
//     failed start is dropped. With watchEnabled and no usable folder:
//     nothing. Without watchEnabled, when it was on before: stops the
//     watcher.
// Reads of `previous` only shellIntegrationEnabled, watchEnabled and
// watchFolder. Thread-safe as far as `watch` and the targets are.
Status apply_settings_effects(const AppSettings& previous, const AppSettings& next, WatchState& watch,
                              SettingsEffectTargets& targets);

// Step 2 of apply_settings_effects alone: the watch brought in line with
// `next` after `previous`. Thread-safe as far as `watch` and `launcher` are.
void apply_watch_settings(const AppSettings& previous, const AppSettings& next, WatchState& watch,
                          WatcherLauncher& launcher);

// Logs INFO "the watch runs in another window" {path: `folder`}.
void log_watched_elsewhere(const std::filesystem::path& folder);

// The watch of the stored settings at start, as if the user had just turned
// the switch on: with watchEnabled and a watchFolder that is not blank,
// starts the watcher on the trimmed folder when it is absolute and names an
// existing folder (links followed). A folder that cannot be watched
// (relative, gone, not a folder, not readable, or the launcher fails)
// starts nothing and logs WARN "cannot resume watching the folder" {path
// (the trimmed folder), error} once, target
// "quorvane_lib::features::watch". While another process of the user
// watches (start_watcher's kWatchedElsewhere), logs INFO "the watch runs
// in another window" {path} instead, and the state's takeover watches once
// that process lets the watch go. Without watchEnabled or
// without a folder: nothing, no log line. Call once, at start.
void resume_watch_at_start(const AppSettings& settings, WatchState& watch, WatcherLauncher& launcher);

}  // namespace ordanex
