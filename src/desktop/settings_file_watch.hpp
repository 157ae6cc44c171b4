#pragma once
// Notice of settings.json replaced in the configuration folder: another
// window of the user (or this one) saved its settings.

#include <filesystem>
#include <functional>
#include <memory>

#include "base/app_error.hpp"

namespace ordanex {

// Runs while it lives; destroying it wakes its thread and joins it.
class SettingsFileWatch {
 public:
  virtual ~SettingsFileWatch() = default;
};

// Watches `config_dir` (which must exist) with inotify on a thread of its
// own and calls `saved` on that thread after settings.json was written or
// put in place there, once for each burst of changes the kernel reported
// together. Internal with the system's text when the watch cannot start.
Result<std::unique_ptr<SettingsFileWatch>> watch_settings_file(const std::filesystem::path& config_dir,
                                                               std::function<void()> saved);

}  // namespace ordanex
