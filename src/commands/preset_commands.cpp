/*
 * Implements the preset commands over the preset store and settings.json in the config directory.
 * Every change to the store goes through update_presets with a callback that edits the loaded
 * PresetStore and returns a Status; a failing Status or a failed write becomes the command's
 * error. Applying a preset happens in two stages. apply_preset_settings updates the store,
 * settings.json and the in-memory settings under the settings writer lock, and the public
 * overloads re-plan only after that lock is dropped.
 */
#include "commands/preset_commands.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/text.hpp"
#include "base/uuid.hpp"
#include "storage/presets_store.hpp"
#include "storage/settings_file.hpp"
#include "storage/settings_writer_lock.hpp"

namespace ordanex {
namespace {

// Shared by apply and delete, so both report an unknown id with the same InvalidInput text and the
// id exactly as given; for example "nope " keeps its trailing space.
AppError preset_not_found(std::string_view id) { return invalid_input("Preset not found: " + std::string(id)); }

// Applies without re-planning; the writer lock is released before the
// caller re-plans, which takes the analysis lock.
Result<AppSettings> apply_preset_settings(const AppState& state, std::string_view id, FileSystem& fs) {
  // Held to the end of the function, so the store update, the settings.json write and the swap
  // into the state form one step with respect to other holders of this lock.
  const auto writer = lock_settings_writer();
  const std::filesystem::path& config_dir = state.paths->config_dir;
  // Filled by the callback only when the id is found. When the id is missing the callback returns
  // a failure, which the check after update_presets returns before chosen is read.
  std::optional<AppSettings> chosen;
  // One load, change and save under the store lock: a preset another
  // process saved meanwhile is kept.
  auto saved = update_presets(
      config_dir,
      [&](PresetStore& store) -> Status {
        // find_if stops at the first match, so when several presets share an id only the earliest
        // in stored order is ever applied.
        const auto preset = std::find_if(store.presets.begin(), store.presets.end(),
                                         [&](const SettingsPreset& p) { return p.id == id; });
        if (preset == store.presets.end()) return fail(preset_not_found(id));
        // Copied out because the store is only lent to the callback while update_presets runs.
        chosen = clone_settings(preset->settings);
        store.active_preset_id = std::string(id);
        return {};
      },
      fs);
  if (!saved) return fail(saved.error());
  AppSettings settings = std::move(*chosen);

  // The preset's stored settings may name a different active id, so it is overwritten to agree
  // with the store's active id.
  settings.active_preset_id = std::string(id);
  // Reads the hash in force before it is replaced, so a preset carrying its own hash, or none,
  // leaves the vault password as it was.
  settings.sensitive_password_hash = current_settings(state).sensitive_password_hash;
  // On failure the store already holds the new active id, but the in-memory settings have not been
  // swapped yet.
  if (auto written = save_settings_file(config_dir, settings, fs); !written) return fail(written.error());
  *state.settings->lock() = clone_settings(settings);
  return settings;
}

}  // namespace

// A failed seeding is discarded; the load below still returns whatever the store on disk holds.
std::vector<SettingsPreset> list_presets(const AppState& state, FileSystem& fs, const Clock& clock) {
  (void)ensure_builtin_presets(state.paths->config_dir, fs, clock);
  return load_presets(state.paths->config_dir, fs).presets;
}

Result<SettingsPreset> save_preset(const AppState& state, std::string_view name, std::string_view description,
                                   FileSystem& fs, const Clock& clock) {
  // A snapshot of the settings in force, taken before the name is checked; it is kept as is,
  // including its own active preset id.
  AppSettings settings = current_settings(state);
  SettingsPreset preset{new_uuid_v4(), std::string(trim(name)), std::string(trim(description)), std::move(settings),
                        rfc3339_local_now(clock)};
  // Checked after trimming, so a name made only of whitespace fails here, before the store is
  // loaded or written.
  if (preset.name.empty()) return fail(invalid_input("Preset name cannot be empty"));
  auto saved = update_presets(
      state.paths->config_dir,
      [&](PresetStore& store) -> Status {
        // The store receives a clone, and the local preset is what the command returns.
        store.presets.push_back(clone_preset(preset));
        return {};
      },
      fs);
  if (!saved) return fail(saved.error());
  return preset;
}

Status delete_preset(const AppState& state, std::string_view id, FileSystem& fs) {
  auto saved = update_presets(
      state.paths->config_dir,
      [&](PresetStore& store) -> Status {
        // erase_if removes every matching preset and reports how many were removed; 0 means the id
        // is unknown.
        const auto removed = std::erase_if(store.presets, [&](const SettingsPreset& p) { return p.id == id; });
        if (removed == 0) return fail(preset_not_found(id));
        // Only the store's active id is cleared; settings.json keeps whatever active id it holds.
        if (store.active_preset_id == id) store.active_preset_id.reset();
        return {};
      },
      fs);
  if (!saved) return fail(saved.error());
  return {};
}

Result<AppSettings> apply_preset(const AppState& state, std::string_view id, const PlanBuilder& build, FileSystem& fs) {
  auto applied = apply_preset_settings(state, id, fs);
  // A failed apply returns before any re-plan, so a plan is never rebuilt against settings that
  // were not applied.
  if (!applied) return applied;
  // Without an analysis this is NoActivePlan; a failed re-plan keeps the
  // plan held before, and the settings are in force either way.
  (void)rebuild_active_plan(state, build);
  // The applied settings are returned whether or not the re-plan succeeded.
  return applied;
}

// Runs the same two steps as the overload above, but re-plans with rebuild_active_plan's default
// builder.
Result<AppSettings> apply_preset(const AppState& state, std::string_view id, FileSystem& fs) {
  auto applied = apply_preset_settings(state, id, fs);
  if (!applied) return applied;
  (void)rebuild_active_plan(state);
  return applied;
}

}  // namespace ordanex
