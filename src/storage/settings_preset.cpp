/*
 * Copies a preset field by field, passing its settings through clone_settings.
 */
#include "storage/settings_preset.hpp"

namespace ordanex {

// The id, name, description and creation time are copied as they stand.
SettingsPreset clone_preset(const SettingsPreset& preset) {
  return SettingsPreset{preset.id, preset.name, preset.description, clone_settings(preset.settings), preset.created_at};
}

}  // namespace ordanex
