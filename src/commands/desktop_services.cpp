/*
 * Supplies do-nothing desktop services and fills a DesktopServices with them wherever the caller
 * left a member empty. Each make_ factory builds a new object on every call. with_default_services
 * takes the services by value and tests each member on its own, replacing only the empty ones. A
 * member the caller did set is passed through unchanged.
 */
#include "commands/desktop_services.hpp"

#include <atomic>

#include "commands/settings_effects.hpp"

namespace ordanex {
namespace {

// Declares no members, so it behaves exactly as the DirectoryWatcher base does.
class IdleWatcher final : public DirectoryWatcher {};

class NullWatcherLauncher final : public WatcherLauncher {
 public:
  // Ignores both the folder and the own-changes set, and never returns an error.
  Result<std::unique_ptr<DirectoryWatcher>> start(const std::filesystem::path&,
                                                  std::shared_ptr<const OwnChanges>) override {
    return std::make_unique<IdleWatcher>();
  }
};

class MemoryShellMenu final : public ShellMenuIntegration {
 public:
  Status register_menu(const std::filesystem::path&) override {
    // Atomic because installed() may be read on one thread while another thread registers or
    // unregisters.
    installed_.store(true);
    return {};
  }
  Status unregister_menu() override {
    installed_.store(false);
    return {};
  }
  bool installed() const override { return installed_.load(); }

 private:
  std::atomic<bool> installed_{false};
};

class NullRevealer final : public PathRevealer {
 public:
  Status reveal(const std::filesystem::path&, bool) override { return {}; }
};

class NullThumbnailMaker final : public ThumbnailMaker {
 public:
  std::optional<std::string> thumbnail(const std::filesystem::path&) override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<WatcherLauncher> make_null_watcher_launcher() { return std::make_shared<NullWatcherLauncher>(); }
std::shared_ptr<ShellMenuIntegration> make_memory_shell_menu() { return std::make_shared<MemoryShellMenu>(); }
std::shared_ptr<PathRevealer> make_null_revealer() { return std::make_shared<NullRevealer>(); }
std::shared_ptr<ThumbnailMaker> make_null_thumbnail_maker() { return std::make_shared<NullThumbnailMaker>(); }

DesktopServices with_default_services(DesktopServices services) {
  if (!services.watcher_launcher) services.watcher_launcher = make_null_watcher_launcher();
  if (!services.shell_menu) services.shell_menu = make_memory_shell_menu();
  if (!services.revealer) services.revealer = make_null_revealer();
  if (!services.thumbnails) services.thumbnails = make_null_thumbnail_maker();
  // Tested through std::function's bool conversion, so only an unset function is replaced and a
  // caller's own function is kept.
  if (!services.executable_path) services.executable_path = running_executable_path;
  return services;
}

}  // namespace ordanex
