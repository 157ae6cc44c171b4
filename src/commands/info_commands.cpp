/*
 * Builds the JSON reply for the app info call by reading the busy flag, launch folder, watched
 * folder and shell menu state, then writing them with the version and configured paths as one
 * object.
 */
#include "commands/info_commands.hpp"

#include "base/json_writer.hpp"

namespace ordanex {

std::string get_app_info_reply(const AppState& state, const ShellMenuIntegration& shell_menu) {
  // All shared values are read here, before writing starts, so the object is built only from these
  // locals.
  const bool busy = state.busy_flag->load();
  const std::optional<std::string> launch_folder = *state.launch_folder->lock();
  const std::optional<std::filesystem::path> watched = current_watch_folder(*state.watch);
  const bool shell_installed = shell_menu.installed();

  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  writer.key("version").string(kAppVersion);
  writer.key("configDir").string(state.paths->config_dir.native());
  writer.key("dataDir").string(state.paths->data_dir.native());
  writer.key("sessionsDir").string(state.paths->sessions_dir.native());
  writer.key("logDir").string(state.paths->log_dir.native());
  writer.key("busy").boolean(busy);
  writer.key("launchFolder").optional_string(launch_folder);
  // The key is always written; when no folder is watched, its value is null rather than being left
  // out.
  writer.key("watchFolder");
  if (watched) {
    writer.string(watched->native());
  } else {
    writer.null();
  }
  writer.key("shellInstalled").boolean(shell_installed);
  writer.end_object();
  return out;
}

}  // namespace ordanex
