#include "storage/presets_store.hpp"

#include <utility>
#include <variant>

#include "base/log.hpp"
#include "fs/atomic_write.hpp"
#include "fs/read_file.hpp"
#include "storage/builtin_presets.hpp"
#include "storage/presets_json.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::storage";

std::filesystem::path presets_path(const std::filesystem::path& config_dir) { return config_dir / "presets.json"; }

struct Missing {};
struct Invalid {
  std::string reason;
};
using Loaded = std::variant<PresetStore, Missing, Invalid>;

Loaded read_presets_file(const std::filesystem::path& path, FileSystem& fs) {
  auto text = read_file_text(path, fs);
  if (!text) {
    if (text.error().is<errors::PathNotFound>()) return Missing{};
    const SourceError* source = error_source(text.error());
    return Invalid{source != nullptr ? source->text() : format_app_error(text.error())};
  }
  auto store = presets_store_from_json(*text);
  if (!store) return Invalid{store.error().text()};
  return std::move(*store);
}

}  // namespace

PresetStore load_presets(const std::filesystem::path& config_dir, FileSystem& fs) {
  Loaded loaded = read_presets_file(presets_path(config_dir), fs);
  if (auto* store = std::get_if<PresetStore>(&loaded)) return std::move(*store);
  return PresetStore{};
}

Status save_presets(const std::filesystem::path& config_dir, const PresetStore& store, FileSystem& fs) {
  const std::filesystem::path path = presets_path(config_dir);
  // The user's presets may only be lost to a deliberate change, never to a
  // file we could not read: such a file is kept beside the new one.
  const Loaded current = read_presets_file(path, fs);
  if (const auto* invalid = std::get_if<Invalid>(&current)) {
    const std::filesystem::path aside = config_dir / "presets.invalid.json";
    if (auto moved = fs.rename(path, aside, RenameMode::kReplace); !moved) {
      return fail(error_from_errno(path, moved.error()));
    }
    log::warn(kTarget, "invalid presets file set aside",
              {log::field("path", aside.string()), log::field("error", invalid->reason)});
  }
  return write_file_atomic(path, serialize_presets_store(store, JsonWriter::Style::kPretty), fs);
}

Status ensure_builtin_presets(const std::filesystem::path& config_dir, FileSystem& fs, const Clock& clock) {
  PresetStore store = load_presets(config_dir, fs);
  if (!store.presets.empty()) return {};
  store.presets = builtin_presets(clock);
  return save_presets(config_dir, store, fs);
}

}  // namespace ordanex
