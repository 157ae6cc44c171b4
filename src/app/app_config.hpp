#pragma once
// The application's fixed configuration: identity, the one window, the
// content security policy of the page, the shell page commands the page may
// call, the window icon and the embedded front end. Built into the program;
// nothing is read from files or the environment.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/asset_table.hpp"

namespace ordanex {

struct AppIdentity {
  std::string_view identifier;  // also names the per-user folders
  std::string_view product_name;
  std::string_view version;
  int version_major, version_minor, version_patch;
  std::string_view description;
  std::string_view package_name;
};

struct WindowConfig {
  std::string_view label;
  std::string_view page;  // a key of the asset table without its leading "/"
  std::string_view title;
  int width, height;          // logical pixels
  int min_width, min_height;  // logical pixels
  bool centered;
  bool resizable;
  bool file_drop;  // dropped files reach the page as drag-and-drop events
  bool dark_theme;
};

// One granted shell page command ("plugin:dialog|open") and the label of the
// window whose page may call it.
struct ShellGrant {
  std::string_view command;
  std::string_view window;
};

inline constexpr std::size_t kIconSide = 16;
using IconPixels = std::array<std::uint8_t, kIconSide * kIconSide * 4>;  // RGBA, rows from the top

struct AppConfig {
  AppIdentity identity;
  WindowConfig main_window;
  std::string_view content_security_policy;
  std::span<const ShellGrant> shell_grants;
  const IconPixels* icon;
  const AssetTable* assets;
};

// The page's own origin: the custom scheme the window serves the asset table
// under, and the host part.
inline constexpr std::string_view kPageScheme = "ordanex";
inline constexpr std::string_view kPageOrigin = "ordanex://localhost";

// The configuration of this build, with the embedded front end. Thread-safe.
const AppConfig& app_config();

// The same record over another asset table; for tests.
AppConfig app_config_with_assets(const AssetTable& assets);

// True when the page of the window labelled `window_label` may call the
// shell page command `command` (a name beginning with "plugin:"): only a
// command granted for exactly that name and window.
bool shell_command_allowed(const AppConfig& config, std::string_view command, std::string_view window_label);

}  // namespace ordanex
