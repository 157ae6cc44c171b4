#pragma once
// The four folders the application keeps its files in.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"

namespace ordanex {

inline constexpr std::string_view kAppIdentifier = "com.vindrel.ordanex";

// Absolute folders, resolved once at start-up and never changed.
struct AppPaths {
  std::filesystem::path config_dir;    // settings, presets, user and learned rules
  std::filesystem::path data_dir;      // scan cache
  std::filesystem::path sessions_dir;  // data_dir / "sessions": one journal per run
  std::filesystem::path log_dir;       // daily log files
  bool operator==(const AppPaths&) const = default;
};

// Reads one environment variable; none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The process environment (getenv).
EnvironmentLookup process_environment();

// The per-user folders, each + kAppIdentifier:
//  config: $XDG_CONFIG_HOME, else $HOME/.config;
//  data:   $XDG_DATA_HOME,   else $HOME/.local/share;
//  logs:   ($XDG_STATE_HOME, else $HOME/.local/state) / "logs".
// An XDG value that is empty or relative is ignored. When a folder needs
// HOME and HOME is unset, empty or relative, gives AppDir{what, reason} with
// `what` "config", "data" or "logs" (resolved in that order). Creates
// nothing. Thread-safe when `env` is.
Result<AppPaths> resolve_app_paths(const EnvironmentLookup& env = process_environment());

// The folder the logs folder lies in: ($XDG_STATE_HOME, else
// $HOME/.local/state) + kAppIdentifier. Pure.
std::filesystem::path state_dir(const AppPaths& paths);

// The file the watching process holds locked, in the state folder. Pure.
std::filesystem::path watch_lock_file(const AppPaths& paths);

// The folders the program writes to by itself while it runs: its
// configuration, data and state folders, the page engine's storage beside
// the data folder ("webkitgtk" and `program_name` in its parent), and the
// caches the page engine and the toolkit keep in the user's cache folder
// ($XDG_CACHE_HOME, else $HOME/.cache; left out when neither is absolute):
// "webkitgtk", ".flatpak" (the page's sandbox), "mesa_shader_cache",
// "dconf" and `program_name` (the engine's cache of this program). The
// watch takes no change there for an arrival, and no walk or run goes in.
// Thread-safe when `env` is.
std::vector<std::filesystem::path> own_folders(const AppPaths& paths, const EnvironmentLookup& env,
                                               std::string_view program_name);

// Creates the four folders with missing parents (mode 0700), in the order
// config, data, sessions, logs; stops at the first that fails with that
// folder's error. Thread-safe.
Status create_app_folders(const AppPaths& paths, FileSystem& fs = real_file_system());

}  // namespace ordanex
