#include "commands/desktop_commands.hpp"

#include <sys/stat.h>

#include <system_error>

#include "analysis/scan_cache.hpp"
#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "commands/command_failure_log.hpp"
#include "commands/settings_effects.hpp"
#include "desktop/file_manager_entry.hpp"
#include "desktop/inotify_watcher.hpp"
#include "desktop/reveal.hpp"
#include "desktop/thumbnail.hpp"

namespace ordanex {
namespace {

class BusRevealer final : public PathRevealer {
 public:
  Status reveal(const std::filesystem::path& path, bool is_folder) override {
    return revealer_.reveal(path, is_folder);
  }

 private:
  FileManagerRevealer revealer_;
};

class PictureThumbnails final : public ThumbnailMaker {
 public:
  std::optional<std::string> thumbnail(const std::filesystem::path& path) override {
    return make_thumbnail_data_url(path);
  }
};

// Where there is no folder for the user's desktop files (no HOME).
class NoShellMenu final : public ShellMenuIntegration {
 public:
  Status register_menu(const std::filesystem::path&) override {
    return fail(errors::Internal{"No folder for desktop files: neither XDG_DATA_HOME nor HOME is set"});
  }
  Status unregister_menu() override { return {}; }
  bool installed() const override { return false; }
};

}  // namespace

DesktopServices make_linux_desktop_services(std::shared_ptr<EventSink> events,
                                            std::optional<std::filesystem::path> data_home) {
  if (!data_home) data_home = user_data_home();
  DesktopServices services;
  services.watcher_launcher = std::make_shared<InotifyWatcherLauncher>(std::move(events));
  if (data_home) {
    services.shell_menu = std::make_shared<FileManagerEntry>(*data_home);
  } else {
    services.shell_menu = std::make_shared<NoShellMenu>();
  }
  services.revealer = std::make_shared<BusRevealer>();
  services.thumbnails = std::make_shared<PictureThumbnails>();
  return services;
}

Status reveal_path(std::string_view path_text, PathRevealer& revealer) {
  const std::filesystem::path path(path_text);
  // A NUL byte would make the system look at a shorter path than the one named.
  if (path_text.find('\0') != std::string_view::npos) return fail(errors::PathNotFound{path});
  // Resolved once, through every link, and that one result both decides
  // file or folder and names what is shown: read as text, "a/link/../x"
  // would name another item than the system finds.
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  struct stat info {};
  if (error || ::stat(resolved.c_str(), &info) != 0) return fail(errors::PathNotFound{path});
  if (auto revealed = revealer.reveal(resolved, S_ISDIR(info.st_mode)); !revealed) {
    log_command_failure("reveal_path", revealed.error());
    return revealed;
  }
  log::debug(kCommandsLogTarget, "opening path in file explorer", {log::field("path", path_text)});
  return {};
}

Status clear_scan_cache(const AppState& state) {
  // Taken like every other writer of the cache, so an analysis that merges
  // its entries now is neither torn nor interleaved with the clearing.
  const StoreLock lock = lock_scan_cache(state.paths->data_dir);
  return save_scan_cache(state.paths->data_dir, ScanCache{});
}

Result<WatchPlace> start_watch_folder(const AppState& state, WatcherLauncher& launcher, std::string_view folder) {
  const std::filesystem::path trimmed{std::string(trim(folder))};
  if (auto started = start_watcher(*state.watch, launcher, trimmed); !started) {
    if (is_watched_elsewhere(started.error())) {
      log_watched_elsewhere(trimmed);
      return WatchPlace::kOtherWindow;
    }
    log_command_failure("start_watch_folder", started.error());
    return fail(started.error());
  }
  return WatchPlace::kHere;
}

void stop_watch_folder(const AppState& state) { stop_watcher(*state.watch); }

Status install_shell_integration(ShellMenuIntegration& shell_menu,
                                 const std::function<Result<std::filesystem::path>()>& executable_path) {
  auto program = executable_path();
  if (!program) return fail(program.error());
  if (auto registered = shell_menu.register_menu(*program); !registered) {
    log_command_failure("install_shell_integration", registered.error());
    return registered;
  }
  return {};
}

void uninstall_shell_integration(ShellMenuIntegration& shell_menu) { (void)shell_menu.unregister_menu(); }

std::string get_thumbnail_reply(ThumbnailMaker& thumbnails, std::string_view path) {
  auto url = thumbnails.thumbnail(std::filesystem::path(path));
  return url ? json_quote(*url) : std::string("null");
}

}  // namespace ordanex
