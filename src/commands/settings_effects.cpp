#include "commands/settings_effects.hpp"

#include <system_error>

#include "base/log.hpp"
#include "base/text.hpp"

namespace ordanex {

Result<std::filesystem::path> running_executable_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(errors::Internal{SourceError::from_errno(error.value()).text()});
  return path;
}

Status apply_settings_effects(const AppSettings& previous, const AppSettings& next, WatchState& watch,
                              SettingsEffectTargets& targets) {
  if (next.shell_integration_enabled != previous.shell_integration_enabled) {
    auto program = targets.executable_path();
    if (!program) return fail(program.error());
    if (next.shell_integration_enabled) {
      if (auto installed = targets.shell_menu.register_menu(*program); !installed) return installed;
    } else {
      // Removing never fails the save: what could not be removed stays
      // harmless, and the setting already says it is off.
      (void)targets.shell_menu.unregister_menu();
    }
  }

  apply_watch_settings(previous, next, watch, targets.watcher_launcher);
  return {};
}

void apply_watch_settings(const AppSettings& previous, const AppSettings& next, WatchState& watch,
                          WatcherLauncher& launcher) {
  if (next.watch_enabled) {
    if (!next.watch_folder || is_blank(*next.watch_folder)) return;
    const bool already_watched =
        previous.watch_enabled && previous.watch_folder == next.watch_folder && current_watch_folder(watch).has_value();
    if (!already_watched) {
      // A folder that cannot be watched does not undo the save; the page
      // shows the watch state on its own. One watched by another window
      // is taken over when that window lets it go.
      (void)start_watcher(watch, launcher, std::filesystem::path(std::string(trim(*next.watch_folder))));
    }
  } else if (previous.watch_enabled) {
    stop_watcher(watch);
  }
}

void log_watched_elsewhere(const std::filesystem::path& folder) {
  log::info("quorvane_lib::features::watch", "the watch runs in another window",
            {log::field("path", decode_utf8_lossy(folder.native()))});
}

void resume_watch_at_start(const AppSettings& settings, WatchState& watch, WatcherLauncher& launcher) {
  if (!settings.watch_enabled || !settings.watch_folder || is_blank(*settings.watch_folder)) return;
  const std::string folder(trim(*settings.watch_folder));
  const auto refuse = [&](std::string_view error) {
    log::warn("quorvane_lib::features::watch", "cannot resume watching the folder",
              {log::field("path", decode_utf8_lossy(folder)), log::field("error", error)});
  };
  const std::filesystem::path path(folder);
  if (!path.is_absolute()) return refuse("not an absolute path");
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) {
    return refuse(error && error != std::errc::no_such_file_or_directory ? SourceError::from_errno(error.value()).text()
                                                                         : std::string("not an existing folder"));
  }
  auto started = start_watcher(watch, launcher, path);
  if (!started && is_watched_elsewhere(started.error())) {
    // Another window of the user watches: not a fault, and its watch goes
    // on until it lets the watch go, when this one takes it.
    return log_watched_elsewhere(path);
  }
  if (!started) return refuse(format_app_error(started.error()));
}

}  // namespace ordanex
