/*
 * Writes, removes and checks the organize entry files below one data folder. The writes, the
 * removals and the check go through the injected FileSystem, while marking the service menu
 * executable calls chmod on the real path directly. register_menu quotes the program once and
 * reuses that text for all three files.
 */
#include "desktop/file_manager_entry.hpp"

#include <sys/stat.h>

#include "base/log.hpp"
#include "desktop/desktop_entry_text.hpp"
#include "fs/atomic_write.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kLogTarget = "quorvane_lib::features::shell";

}  // namespace

std::optional<std::filesystem::path> user_data_home(const EnvironmentLookup& env) {
  // An unset, empty or relative XDG_DATA_HOME falls through to HOME: with HOME=/home/u the result
  // is /home/u/.local/share.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) return *xdg;
  if (auto home = env("HOME"); home && std::filesystem::path(*home).is_absolute()) {
    return std::filesystem::path(*home) / ".local" / "share";
  }
  return std::nullopt;
}

FileManagerEntry::FileManagerEntry(std::filesystem::path data_home, FileSystem& fs)
    : data_home_(std::move(data_home)), fs_(fs) {}

std::filesystem::path FileManagerEntry::folder_entry_path() const {
  return data_home_ / "applications" / "com.vindrel.ordanex.organize.desktop";
}
std::filesystem::path FileManagerEntry::background_action_path() const {
  return data_home_ / "nemo" / "actions" / "com.vindrel.ordanex.organize.nemo_action";
}
std::filesystem::path FileManagerEntry::service_menu_path() const {
  return data_home_ / "kio" / "servicemenus" / "com.vindrel.ordanex.organize.desktop";
}

Status FileManagerEntry::register_menu(const std::filesystem::path& program) {
  // Quoting comes before the first write, so a refused program leaves the data folder untouched.
  auto quoted = exec_program_argument(program);
  if (!quoted) return fail(quoted.error());
  // The array order is the write order, so a failure on the second file leaves the first in place.
  const std::pair<std::filesystem::path, std::string> files[] = {
      {folder_entry_path(), folder_entry_text(*quoted)},
      {background_action_path(), background_action_text(*quoted)},
      {service_menu_path(), service_menu_text(*quoted)},
  };
  for (const auto& [path, text] : files) {
    if (auto written = write_file_atomic(path, text, fs_); !written) {
      return fail(errors::Internal{format_app_error(written.error())});
    }
  }
  // Service menus in the user's folder are only read when executable. The
  // entry works elsewhere without it, so a failure here is not the
  // caller's.
  if (::chmod(service_menu_path().c_str(), 0700) != 0) {
    log::warn(kLogTarget, "cannot mark the service menu executable",
              {log::field("error", SourceError::from_errno(errno).text())});
  }
  log::info(kLogTarget, "shell context menu registered");
  return {};
}

Status FileManagerEntry::unregister_menu() {
  // Each result is dropped so that all three removals are tried even when one of them fails.
  for (const auto& path : {folder_entry_path(), background_action_path(), service_menu_path()}) {
    (void)fs_.unlink(path);
  }
  log::info(kLogTarget, "shell context menu removed");
  return {};
}

bool FileManagerEntry::installed() const {
  // lstat rather than stat: a link at that path, even one to a regular file, does not count as
  // installed.
  auto info = fs_.lstat(folder_entry_path());
  return info.has_value() && S_ISREG(info->st_mode);
}

}  // namespace ordanex
