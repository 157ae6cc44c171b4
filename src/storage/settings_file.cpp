#include "storage/settings_file.hpp"

#include "base/log.hpp"
#include "fs/atomic_write.hpp"
#include "fs/read_file.hpp"
#include "settings/settings_json.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::storage";

// The text of what went wrong underneath: the system's or reader's text,
// or the whole message where the error keeps no inner error.
std::string inner_text(const AppError& error) {
  const SourceError* source = error_source(error);
  return source != nullptr ? source->text() : format_app_error(error);
}

}  // namespace

Status save_settings_file(const std::filesystem::path& config_dir, const AppSettings& settings, FileSystem& fs) {
  std::string text;
  serialize_settings(settings, JsonWriter::Style::kPretty, text);
  if (auto written = write_file_atomic(config_dir / "settings.json", text, fs); !written) return written;
  log::info(kTarget, "settings saved");
  return {};
}

AppSettings load_settings_file(const std::filesystem::path& config_dir, FileSystem& fs) {
  const std::filesystem::path path = config_dir / "settings.json";
  if (!fs.stat(path)) {
    log::info(kTarget, "settings file not found, using defaults");
    return default_settings();
  }
  auto text = read_file_text(path, fs);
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
  // Kept aside for the user, never read again; the newest corrupt file wins.
  std::filesystem::path quarantine = path;
  quarantine.replace_extension("invalid.json");
  if (auto moved = fs.rename(path, quarantine, RenameMode::kReplace); !moved) {
    log::error(kTarget, "failed to quarantine corrupt settings file",
               {log::field("error", SourceError::from_errno(moved.error()).text())});
  }
  return default_settings();
}

}  // namespace ordanex
