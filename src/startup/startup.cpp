#include "startup/startup.hpp"

#include "base/log.hpp"
#include "base/text.hpp"
#include "executor/journal_checkpoint.hpp"
#include "startup/launch_folder.hpp"
#include "storage/presets_store.hpp"
#include "storage/settings_file.hpp"

namespace ordanex {

Result<StartedCore> start_core(std::span<const std::string> arguments, const EnvironmentLookup& env,
                               std::string_view version, FileSystem& fs) {
  Result<AppPaths> paths = resolve_app_paths(env);
  if (!paths) return fail(paths.error());
  if (Status created = create_app_folders(*paths, fs); !created) return fail(created.error());

  StartedCore core;
  core.logging = logging::start_logging(paths->log_dir, logging::LoggingOptions{.fs = &fs});
  log::info("quorvane_lib", "application started",
            {log::field("version", version), log::field("config", decode_utf8_lossy(paths->config_dir.string())),
             log::field("logs", decode_utf8_lossy(paths->log_dir.string()))});

  AppSettings settings = load_settings_file(paths->config_dir, fs);
  (void)ensure_builtin_presets(paths->config_dir, fs);
  // A run that died (power loss, a kill) left its newest transfers in a
  // pending log: fold them into its journal now, so History can undo them.
  (void)recover_interrupted_journals(paths->sessions_dir, fs);
  core.state = make_app_state(*paths, std::move(settings));
  // One process of the user watches, and what the program writes by itself
  // is never taken for arrivals.
  core.state.watch->lock_file = watch_lock_file(*paths);
  const std::string program =
      arguments.empty() ? std::string() : std::filesystem::path(arguments[0]).filename().string();
  core.state.watch->own->set_own_folders(own_folders(*paths, env, program.empty() ? "ordanex" : program));
  if (std::optional<std::string> folder = find_launch_folder(arguments)) {
    *core.state.launch_folder->lock() = std::move(folder);
  }
  return core;
}

}  // namespace ordanex
