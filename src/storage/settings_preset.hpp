#pragma once
// Named, complete copies of the user's settings, and the store that keeps
// them in presets.json.

#include <optional>
#include <string>
#include <vector>

#include "settings/app_settings.hpp"

namespace ordanex {

// One preset; members in the order of their JSON keys. Holds a whole
// settings record, vault password hash included: never log one.
struct SettingsPreset {
  std::string id;           // random version-4 UUID, lower-case, hyphenated
  std::string name;         // shown to the user; trimmed and never empty when saved by the user
  std::string description;  // trimmed; may be empty
  AppSettings settings;
  std::string created_at;  // local RFC 3339 time with a numeric offset

  bool operator==(const SettingsPreset&) const = default;
};

// Everything presets.json holds; members in the order of their JSON keys.
struct PresetStore {
  std::vector<SettingsPreset> presets;          // insertion order; new ones are appended
  std::optional<std::string> active_preset_id;  // the preset applied last

  bool operator==(const PresetStore&) const = default;
};

// An independent copy: every text, list and record copied. Pure.
SettingsPreset clone_preset(const SettingsPreset& preset);

}  // namespace ordanex
