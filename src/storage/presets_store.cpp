/*
 * Loads and saves presets.json in the config directory. Reading sorts the file into a parsed
 * store, a missing file, or an invalid one with a reason. Loading treats both failures as an empty
 * store. Saving and updating take the store lock, reread the file under it, set an invalid file
 * aside, and then write the new text atomically. ensure_builtin_presets seeds the built-in presets
 * through update_presets only when the store is empty.
 */
#include "storage/presets_store.hpp"

#include <utility>
#include <variant>

#include "base/log.hpp"
#include "fs/atomic_write.hpp"
#include "fs/read_file.hpp"
#include "fs/set_aside.hpp"
#include "fs/store_lock.hpp"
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
  // Only a PathNotFound error counts as missing. Any other read error, and any parse error,
  // becomes Invalid, using the source error's text when the error carries one.
  auto text = read_file_text_capped(path, kMaxPresetsFileBytes, fs);
  if (!text) {
    if (text.error().is<errors::PathNotFound>()) return Missing{};
    const SourceError* source = error_source(text.error());
    return Invalid{source != nullptr ? source->text() : format_app_error(text.error())};
  }
  auto store = presets_store_from_json(*text);
  if (!store) return Invalid{store.error().text()};
  return std::move(*store);
}

// Under the store lock: sets aside what cannot be read, then writes.
Status save_locked(const std::filesystem::path& path, const Loaded& current, const PresetStore& store, FileSystem& fs) {
  // The user's presets may only be lost to a deliberate change, never to a
  // file we could not read: such a file is kept beside the new one.
  if (const auto* invalid = std::get_if<Invalid>(&current)) {
    // If setting aside fails, nothing is written and the error is returned, so the unreadable file
    // stays where it was.
    auto aside = set_aside_file(path, fs);
    if (!aside) return fail(std::move(aside.error()));
    log::warn(kTarget, "invalid presets file set aside",
              {log::field("path", aside->string()), log::field("error", invalid->reason)});
  }
  return write_file_atomic(path, serialize_presets_store(store, JsonWriter::Style::kPretty), fs);
}

}  // namespace

PresetStore load_presets(const std::filesystem::path& config_dir, FileSystem& fs) {
  Loaded loaded = read_presets_file(presets_path(config_dir), fs);
  // Missing and Invalid both give an empty store, so a caller cannot tell a corrupt file from
  // none; the next save sets the corrupt one aside.
  if (auto* store = std::get_if<PresetStore>(&loaded)) return std::move(*store);
  return PresetStore{};
}

Status save_presets(const std::filesystem::path& config_dir, const PresetStore& store, FileSystem& fs) {
  const std::filesystem::path path = presets_path(config_dir);
  const StoreLock lock = lock_store(path, fs);
  // The file is read again under the lock only to learn whether it must be set aside; its content
  // is then replaced by `store`.
  return save_locked(path, read_presets_file(path, fs), store, fs);
}

Result<PresetStore> update_presets(const std::filesystem::path& config_dir,
                                   const std::function<Status(PresetStore&)>& change, FileSystem& fs) {
  const std::filesystem::path path = presets_path(config_dir);
  const StoreLock lock = lock_store(path, fs);
  const Loaded current = read_presets_file(path, fs);
  PresetStore store;
  if (const auto* stored = std::get_if<PresetStore>(&current)) {
    // The change works on cloned presets in a fresh store. When the file was missing or invalid,
    // it starts from an empty store.
    for (const SettingsPreset& preset : stored->presets) store.presets.push_back(clone_preset(preset));
    store.active_preset_id = stored->active_preset_id;
  }
  // A failing change returns its error before anything is written, so the file stays as it was.
  if (auto changed = change(store); !changed) return fail(std::move(changed.error()));
  if (auto saved = save_locked(path, current, store, fs); !saved) return fail(std::move(saved.error()));
  return store;
}

Status ensure_builtin_presets(const std::filesystem::path& config_dir, FileSystem& fs, const Clock& clock) {
  // Cheap and lock-free in the usual case: the store already holds presets.
  if (!load_presets(config_dir, fs).presets.empty()) return {};
  // Another caller may seed the store between the unlocked check and the lock. The change then
  // refuses on purpose, and this flag turns that refusal into success.
  bool seeded_meanwhile = false;
  auto updated = update_presets(
      config_dir,
      [&](PresetStore& store) -> Status {
        if (!store.presets.empty()) {
          seeded_meanwhile = true;
          return fail(invalid_input("presets already seeded"));
        }
        store.presets = builtin_presets(clock);
        return {};
      },
      fs);
  // Only other errors are passed on, such as a failed write or a failed set-aside.
  if (!updated && !seeded_meanwhile) return fail(std::move(updated.error()));
  return {};
}

}  // namespace ordanex
