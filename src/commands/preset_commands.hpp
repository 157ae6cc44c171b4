#pragma once
// The preset commands: list, save the current settings as a preset,
// delete, and apply one.

#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "fs/file_system.hpp"
#include "state/app_state.hpp"
#include "state/plan_state.hpp"
#include "storage/settings_preset.hpp"

namespace ordanex {

// All presets in stored order (reply: encode_preset_list_response). Seeds
// the three built-ins first when the store holds none, ignoring a failure
// to write them. Thread-safe.
std::vector<SettingsPreset> list_presets(const AppState& state, FileSystem& fs = real_file_system(),
                                         const Clock& clock = system_clock());

// Appends a preset holding a copy of the settings in force (their own
// activePresetId included) with a new id, `name` and `description`
// trimmed, and createdAt now (reply: encode_preset_response). A blank name
// fails InvalidInput "Preset name cannot be empty" and writes nothing; a
// failed write of the store is the result. Changes neither the store's
// active id nor the settings. Thread-safe; concurrent preset commands do
// not merge their changes to the store (the last write wins).
Result<SettingsPreset> save_preset(const AppState& state, std::string_view name, std::string_view description,
                                   FileSystem& fs = real_file_system(), const Clock& clock = system_clock());

// Removes every preset whose id equals `id` byte for byte and clears the
// store's active id when it was `id`; the activePresetId inside the
// settings is left alone. No such preset: InvalidInput "Preset not found:
// {id}" and nothing is written. The reply is null. Thread-safe.
Status delete_preset(const AppState& state, std::string_view id, FileSystem& fs = real_file_system());

// Applies the first preset with this id: under lock_settings_writer(),
// records `id` as the store's active id and saves the store, then writes
// the preset's settings with activePresetId set to `id` to settings.json
// and swaps them into the state; afterwards re-plans a held analysis with
// `build`, ignoring the outcome. The settings are not normalised. Every
// other setting comes from the preset except the vault password hash: the
// hash held now is kept, so a preset (the built-ins hold none) can never
// clear or swap the password that seals the vault. Does not touch the
// file-manager entry or the watched folder. Gives the settings now in
// force (reply: encode_settings_response).
// Failures: no such preset, InvalidInput "Preset not found: {id}" and
// nothing changes; the store's write, nothing else changes; the settings'
// write, the store keeps the new active id and the settings stay.
// Thread-safe.
Result<AppSettings> apply_preset(const AppState& state, std::string_view id, const PlanBuilder& build,
                                 FileSystem& fs = real_file_system());
// The same, re-planning with the application's plan builder.
Result<AppSettings> apply_preset(const AppState& state, std::string_view id, FileSystem& fs = real_file_system());

}  // namespace ordanex
