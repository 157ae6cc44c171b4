/*
 * Reads and writes the presets document with the shared JSON reader and writer. Reading goes
 * through read_record, which passes each known key's index to a callback that parses and stores
 * the value. Afterwards the caller checks the length of the array form and that the required keys
 * were present. The store reader calls the list reader, which calls the preset reader, which uses
 * the settings reader for each "settings". Writing puts each preset as an object in key order
 * through write_preset, which the store serializer and both reply encoders share.
 */
#include "storage/presets_json.hpp"

#include <array>
#include <utility>

#include "settings/settings_json.hpp"

namespace ordanex {
namespace {

// The position of a key here is the index the callback receives and the element position in the
// array form.
constexpr std::array<std::string_view, 5> kPresetKeys = {"id", "name", "description", "settings", "createdAt"};
constexpr std::array<std::string_view, 2> kStoreKeys = {"presets", "activePresetId"};

// Moves the parsed value into its field only on success, so a failed read leaves the field
// unchanged and passes the reader's error up.
template <typename T>
JsonStatus store(JsonResult<T> value, T& field) {
  if (!value) return std::unexpected(value.error());
  field = std::move(*value);
  return {};
}

JsonResult<SettingsPreset> read_preset(JsonReader& reader) {
  SettingsPreset preset;
  auto got = reader.read_record(kPresetKeys, "struct SettingsPreset", [&](std::size_t i, JsonReader& r) -> JsonStatus {
    switch (i) {
      case 0: return store(r.read_string(), preset.id);
      case 1: return store(r.read_string(), preset.name);
      case 2: return store(r.read_string(), preset.description);
      case 3: return store(read_settings(r), preset.settings);
      case 4: return store(r.read_string(), preset.created_at);
    }
    // Reached only for an index outside 0 to 4; the switch covers all five keys.
    return r.skip_value();
  });
  if (!got) return std::unexpected(got.error());
  // A short array is refused with a length error before the presence check; for example, an array
  // of three values reports length 3.
  if (got->array_form && got->array_length < kPresetKeys.size()) {
    return std::unexpected(reader.invalid_length_error(got->array_length, "struct SettingsPreset with 5 elements"));
  }
  for (std::size_t i = 0; i < kPresetKeys.size(); ++i) {
    if (!got->present[i]) return std::unexpected(reader.missing_field_error(kPresetKeys[i]));
  }
  return preset;
}

JsonResult<std::vector<SettingsPreset>> read_preset_list(JsonReader& reader) {
  if (auto ok = reader.begin_array(); !ok) return std::unexpected(ok.error());
  std::vector<SettingsPreset> presets;
  while (true) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    // next_element yields false at the closing bracket, so an empty array gives an empty vector.
    if (!*more) return presets;
    auto preset = read_preset(reader);
    // The first bad preset fails the whole list; presets read before it are dropped.
    if (!preset) return std::unexpected(preset.error());
    presets.push_back(std::move(*preset));
  }
}

}  // namespace

JsonResult<PresetStore> presets_store_from_json(std::string_view text) {
  JsonReader reader(text);
  PresetStore result;
  auto got = reader.read_record(kStoreKeys, "struct PresetStore", [&](std::size_t i, JsonReader& r) -> JsonStatus {
    if (i == 0) return store(read_preset_list(r), result.presets);
    // Any index other than 0 is activePresetId, since kStoreKeys has only two keys.
    return store(r.read_optional_string(), result.active_preset_id);
  });
  if (!got) return std::unexpected(got.error());
  // The array form has no absent members: both values must be there.
  if (got->array_form && got->array_length < kStoreKeys.size()) {
    return std::unexpected(reader.invalid_length_error(got->array_length, "struct PresetStore with 2 elements"));
  }
  // Only "presets" is checked, so an absent activePresetId keeps the default value of
  // result.active_preset_id.
  if (!got->present[0]) return std::unexpected(reader.missing_field_error("presets"));
  // Runs after the record has parsed, so trailing text fails the whole read even when the store
  // itself was complete.
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return result;
}

void write_preset(JsonWriter& writer, const SettingsPreset& preset) {
  writer.begin_object();
  writer.key("id").string(preset.id);
  writer.key("name").string(preset.name);
  writer.key("description").string(preset.description);
  writer.key("settings");
  write_settings(writer, preset.settings);
  writer.key("createdAt").string(preset.created_at);
  writer.end_object();
}

std::string serialize_presets_store(const PresetStore& store, JsonWriter::Style style) {
  std::string out;
  JsonWriter writer(out, style);
  writer.begin_object();
  writer.key("presets").begin_array();
  for (const SettingsPreset& preset : store.presets) write_preset(writer, preset);
  writer.end_array();
  writer.key("activePresetId").optional_string(store.active_preset_id);
  writer.end_object();
  return out;
}

std::string encode_preset_list_response(const std::vector<SettingsPreset>& presets) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_array();
  for (const SettingsPreset& preset : presets) write_preset(writer, preset);
  writer.end_array();
  return out;
}

std::string encode_preset_response(const SettingsPreset& preset) {
  std::string out;
  JsonWriter writer(out);
  write_preset(writer, preset);
  return out;
}

}  // namespace ordanex
