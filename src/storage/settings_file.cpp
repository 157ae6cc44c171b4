/*
 * Reads and writes settings.json in the configuration folder. Every save takes the file's store
 * lock, looks at what stands there with read_stored, and passes that to save_locked. save_locked
 * sets an unreadable file aside before writing the pretty document by atomic replace, so the look
 * and the write happen under one lock. update_settings_file is replace_settings_file with a change
 * that cannot refuse. load_settings_file reads without the lock and takes it only to set a corrupt
 * file aside.
 */
#include "storage/settings_file.hpp"

#include <optional>

#include "base/log.hpp"
#include "fs/atomic_write.hpp"
#include "fs/read_file.hpp"
#include "fs/set_aside.hpp"
#include "fs/store_lock.hpp"
#include "settings/settings_json.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::storage";

// The text of what went wrong underneath: the system's or reader's text,
// or the whole message where the error keeps no inner error.
std::string inner_text(const AppError& error) {
  // With no inner error, the whole formatted message is used instead.
  const SourceError* source = error_source(error);
  return source != nullptr ? source->text() : format_app_error(error);
}

std::filesystem::path settings_path(const std::filesystem::path& config_dir) { return config_dir / "settings.json"; }

// What stands at settings.json now.
struct Stored {
  bool exists = false;
  std::optional<AppSettings> settings;  // none when it exists but is no readable settings document
};
// lstat does not follow a link, so a link standing at the path counts as existing. A failed lstat
// counts as nothing there, and the file is then simply written. A file that is too large,
// unreadable or not a settings document gives exists with no settings: the case save_locked sets
// aside.
Stored read_stored(const std::filesystem::path& path, FileSystem& fs) {
  if (!fs.lstat(path)) return {};
  auto text = read_file_text_capped(path, kMaxSettingsFileBytes, fs);
  if (!text) return {.exists = true};
  auto settings = settings_from_json(*text);
  if (!settings) return {.exists = true};
  return {.exists = true, .settings = std::move(*settings)};
}

// Under the store lock: sets aside what cannot be read, then writes.
Status save_locked(const std::filesystem::path& path, const Stored& current, const AppSettings& settings,
                   FileSystem& fs) {
  // A missing file needs no setting aside. A failure here returns before anything is written.
  if (current.exists && !current.settings) {
    auto aside = set_aside_file(path, fs);
    if (!aside) return fail(std::move(aside.error()));
    log::warn(kTarget, "unreadable settings file set aside",
              {log::field("path", path.string()), log::field("to", aside->string())});
  }
  std::string text;
  serialize_settings(settings, JsonWriter::Style::kPretty, text);
  if (auto written = write_file_atomic(path, text, fs); !written) return written;
  log::info(kTarget, "settings saved");
  return {};
}

}  // namespace

Status save_settings_file(const std::filesystem::path& config_dir, const AppSettings& settings, FileSystem& fs) {
  const std::filesystem::path path = settings_path(config_dir);
  // The lock lives until return, covering both the read and the write.
  const StoreLock lock = lock_store(path, fs);
  return save_locked(path, read_stored(path, fs), settings, fs);
}

Result<AppSettings> update_settings_file(const std::filesystem::path& config_dir,
                                         const std::function<void(AppSettings&)>& change, FileSystem& fs) {
  return replace_settings_file(
      config_dir,
      [&](std::optional<AppSettings> stored) -> Result<AppSettings> {
        AppSettings settings = stored ? std::move(*stored) : default_settings();
        change(settings);
        return settings;
      },
      fs);
}

Result<AppSettings> replace_settings_file(
    const std::filesystem::path& config_dir,
    const std::function<Result<AppSettings>(std::optional<AppSettings> stored)>& make, FileSystem& fs) {
  const std::filesystem::path path = settings_path(config_dir);
  const StoreLock lock = lock_store(path, fs);
  const Stored current = read_stored(path, fs);
  // `make` gets a clone, so `current` stays unchanged for save_locked, which still needs to know
  // whether the standing file was readable.
  auto settings = make(current.settings ? std::optional(clone_settings(*current.settings)) : std::nullopt);
  // A refusal returns here, before any write, so the file stays as it was.
  if (!settings) return fail(std::move(settings.error()));
  if (auto saved = save_locked(path, current, *settings, fs); !saved) return fail(std::move(saved.error()));
  return settings;
}

std::optional<AppSettings> read_settings_file(const std::filesystem::path& config_dir, FileSystem& fs) {
  return read_stored(settings_path(config_dir), fs).settings;
}

AppSettings load_settings_file(const std::filesystem::path& config_dir, FileSystem& fs) {
  const std::filesystem::path path = settings_path(config_dir);
  // Any stat failure, not only absence, leads to defaults.
  if (!fs.stat(path)) {
    log::info(kTarget, "settings file not found, using defaults");
    return default_settings();
  }
  auto text = read_file_text_capped(path, kMaxSettingsFileBytes, fs);
  if (!text) {
    log::error(kTarget, "failed to read settings",
               {log::field("path", path.string()), log::field("error", inner_text(text.error()))});
    return default_settings();
  }
  auto settings = settings_from_json(*text);
  if (settings) {
    log::info(kTarget, "settings loaded", {log::field("path", path.string())});
    return std::move(*settings);
  }
  log::error(kTarget, "corrupt settings file, resetting to defaults",
             {log::field("path", path.string()), log::field("error", settings.error().text())});
  // Kept aside for the user, never read again; earlier ones stay too. Under
  // the lock and only while still unreadable, so a file another process
  // has just saved is never taken for the corrupt one.
  const StoreLock lock = lock_store(path, fs);
  // The first read happened without the lock. If the file now parses, another process has saved it
  // meanwhile, and that record is returned instead of defaults.
  if (auto now = read_stored(path, fs).settings) return std::move(*now);
  // A failed set-aside is only logged. Defaults are still returned and the file stays where it is.
  if (auto moved = set_aside_file(path, fs); !moved) {
    log::error(kTarget, "failed to quarantine corrupt settings file", {log::field("error", inner_text(moved.error()))});
  }
  return default_settings();
}

}  // namespace ordanex
