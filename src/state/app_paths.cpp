/*
 * Turns environment variables into the application's folders. Each folder prefers an absolute XDG
 * variable, falls back to HOME plus a fixed relative part, and gets kAppIdentifier appended. The
 * state folder, lock file and own-folder list are derived from the resolved AppPaths afterwards,
 * so they share its bases. Folder creation is separate and goes through the given FileSystem.
 */
#include "state/app_paths.hpp"

#include <cstdlib>

#include "fs/folders.hpp"

namespace ordanex {
namespace {

// An unset, empty or relative value counts as absent, so callers fall through to the next source.
std::optional<std::filesystem::path> absolute_value(const EnvironmentLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// $xdg_name when usable, else $HOME/home_relative; the identifier appended.
std::expected<std::filesystem::path, std::string> base_folder(const EnvironmentLookup& env, std::string_view xdg_name,
                                                              std::string_view home_relative) {
  // Example: XDG_CONFIG_HOME "/c" gives "/c/com.vindrel.ordanex"; if it is "rel/c", HOME "/home/u"
  // gives "/home/u/.config/com.vindrel.ordanex".
  if (auto xdg = absolute_value(env, xdg_name)) return *xdg / kAppIdentifier;
  if (auto home = absolute_value(env, "HOME")) return *home / home_relative / kAppIdentifier;
  return std::unexpected(std::string("No home directory: neither ") + std::string(xdg_name) +
                         " nor HOME is an absolute path");
}

}  // namespace

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

Result<AppPaths> resolve_app_paths(const EnvironmentLookup& env) {
  auto config = app_dir_or_error("config", base_folder(env, "XDG_CONFIG_HOME", ".config"));
  if (!config) return fail(config.error());
  auto data = app_dir_or_error("data", base_folder(env, "XDG_DATA_HOME", ".local/share"));
  if (!data) return fail(data.error());
  auto state = base_folder(env, "XDG_STATE_HOME", ".local/state");
  // The logs folder sits one level below the state base, which state_dir recovers with
  // parent_path; an error passes through unchanged.
  if (state) *state /= "logs";
  auto logs = app_dir_or_error("logs", state);
  if (!logs) return fail(logs.error());
  return AppPaths{.config_dir = *config, .data_dir = *data, .sessions_dir = *data / "sessions", .log_dir = *logs};
}

// Relies on log_dir being "logs" directly below the state base, as resolve_app_paths builds it.
std::filesystem::path state_dir(const AppPaths& paths) { return paths.log_dir.parent_path(); }

std::filesystem::path watch_lock_file(const AppPaths& paths) { return state_dir(paths) / "watch.lock"; }

std::vector<std::filesystem::path> own_folders(const AppPaths& paths, const EnvironmentLookup& env,
                                               std::string_view program_name) {
  std::vector<std::filesystem::path> folders{paths.config_dir, paths.data_dir, state_dir(paths)};
  // The page engine keeps its storage beside the program's data folder.
  const std::filesystem::path data_home = paths.data_dir.parent_path();
  folders.push_back(data_home / "webkitgtk");
  if (!program_name.empty()) folders.push_back(data_home / program_name);
  std::optional<std::filesystem::path> cache = absolute_value(env, "XDG_CACHE_HOME");
  if (!cache) {
    if (auto home = absolute_value(env, "HOME")) cache = *home / ".cache";
  }
  if (cache) {
    for (std::string_view name : {"webkitgtk", ".flatpak", "mesa_shader_cache", "dconf"})
      folders.push_back(*cache / name);
    if (!program_name.empty()) folders.push_back(*cache / program_name);
  }
  return folders;
}

Status create_app_folders(const AppPaths& paths, FileSystem& fs) {
  // Order matters: sessions comes after data, its parent. The first failure returns at once, and
  // later folders are not attempted.
  for (const auto* dir : {&paths.config_dir, &paths.data_dir, &paths.sessions_dir, &paths.log_dir}) {
    if (auto made = create_dir_all(*dir, 0700, fs); !made) return made;
  }
  return {};
}

}  // namespace ordanex
