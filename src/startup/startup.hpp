#pragma once
// The start-up steps that need no window: folders, logging, settings,
// presets, recovery of interrupted runs, the shared state and the launch
// folder. The program and the command driver both start through them, so a
// restarted driver sees what a restarted window shows.

#include <memory>
#include <span>
#include <string>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "logging/start_logging.hpp"
#include "state/app_paths.hpp"
#include "state/app_state.hpp"

namespace ordanex {

struct StartedCore {
  AppState state;
  // Logging while it lives (null when logging could not start: the program
  // then runs without log file, in-memory log and alerts). Keep it until the
  // very end so that the file writer flushes its last lines.
  std::unique_ptr<logging::LoggingSession> logging;
};

// In this order: resolves the configuration, data and logs folders from
// `env` (AppDir "config"/"data"/"logs" when one cannot be given), creates the
// four folders (the first failure's PathNotFound/PermissionDenied/Io),
// starts logging on the logs folder (a failure is one line on stderr and
// the start goes on), logs INFO "application started" {version, config,
// logs}, loads settings.json with its recovery rules (nothing is written
// back), seeds the built-in presets (a failure is dropped), folds the
// pending logs of runs that died into their journals
// (recover_interrupted_journals), builds the AppState and stores the launch
// folder found in `arguments`.
// Call once per process, from the main thread.
Result<StartedCore> start_core(std::span<const std::string> arguments, const EnvironmentLookup& env,
                               std::string_view version, FileSystem& fs = real_file_system());

}  // namespace ordanex
