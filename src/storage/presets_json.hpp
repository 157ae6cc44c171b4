#pragma once
// The JSON form of presets.json and of the preset command replies.

#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "storage/settings_preset.hpp"

namespace ordanex {

// Reads a whole presets document; only white space may surround it.
// The store is an object whose "presets" is required and whose
// "activePresetId" may be absent or null (both: none), or an array of
// exactly those two values; a preset is an object with all five keys
// required, or an array of the five values in key order; each "settings"
// is read by the settings reader. Keys match byte for byte, unknown keys
// are skipped, a known key twice is refused. Fails with the reader's text
// and position. Pure; thread-safe.
JsonResult<PresetStore> presets_store_from_json(std::string_view text);

// Writes one preset as a JSON object at a value position of `writer`:
// id, name, description, settings (all 50 members), createdAt.
void write_preset(JsonWriter& writer, const SettingsPreset& preset);

// The store as text: pretty for presets.json (two spaces per level, "[]"
// for no presets, no final line break) or compact. Never fails.
std::string serialize_presets_store(const PresetStore& store, JsonWriter::Style style);

// Reply bodies, compact: the list of presets as a JSON array, or one preset.
std::string encode_preset_list_response(const std::vector<SettingsPreset>& presets);
std::string encode_preset_response(const SettingsPreset& preset);

}  // namespace ordanex
