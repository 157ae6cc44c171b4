#include "app/app_config.hpp"

#include <algorithm>

namespace ordanex {
namespace {

// img-src admits only the page's own pictures and data: URLs (thumbnails);
// no other scheme is served to the page.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'";

// The shell page commands the page uses; every other "plugin:" command is
// refused (the page can neither resize, move, minimise nor close the window).
constexpr ShellGrant kShellGrants[] = {
    {"plugin:dialog|open", "main"},
    {"plugin:event|listen", "main"},
    {"plugin:event|unlisten", "main"},
    {"plugin:reply|part", "main"},
    {"plugin:window|set_theme", "main"},
};

// A rounded square in the product's blue with a light folder shape.
constexpr IconPixels make_icon() {
  IconPixels pixels{};
  for (std::size_t y = 0; y < kIconSide; ++y) {
    for (std::size_t x = 0; x < kIconSide; ++x) {
      const bool corner = (x == 0 || x == kIconSide - 1) && (y == 0 || y == kIconSide - 1);
      const bool folder_tab = y >= 4 && y < 6 && x >= 3 && x < 8;
      const bool folder_body = y >= 6 && y < 12 && x >= 3 && x < 13;
      std::uint8_t* px = &pixels[(y * kIconSide + x) * 4];
      if (corner) continue;  // transparent
      if (folder_tab || folder_body) {
        px[0] = 0xf8, px[1] = 0xfa, px[2] = 0xfc;
      } else {
        px[0] = 0x25, px[1] = 0x63, px[2] = 0xeb;
      }
      px[3] = 0xff;
    }
  }
  return pixels;
}

constexpr IconPixels kIcon = make_icon();

constexpr AppIdentity kIdentity{
    .identifier = "com.vindrel.ordanex",
    .product_name = "Ordanex",
    .version = "1.0.0",
    .version_major = 1,
    .version_minor = 0,
    .version_patch = 0,
    .description = "Smart file organization into folders",
    .package_name = "quorvane",
};

constexpr WindowConfig kMainWindow{
    .label = "main",
    .page = "index.html",
    .title = "Ordanex",
    .width = 1320,
    .height = 860,
    .min_width = 1040,
    .min_height = 680,
    .centered = true,
    .resizable = true,
    .file_drop = true,
    .dark_theme = false,
};

}  // namespace

AppConfig app_config_with_assets(const AssetTable& assets) {
  return AppConfig{kIdentity, kMainWindow, kContentSecurityPolicy, kShellGrants, &kIcon, &assets};
}

bool shell_command_allowed(const AppConfig& config, std::string_view command, std::string_view window_label) {
  return std::ranges::any_of(config.shell_grants, [&](const ShellGrant& grant) {
    return grant.command == command && grant.window == window_label;
  });
}

}  // namespace ordanex
