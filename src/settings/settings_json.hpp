#pragma once
// The JSON form of the settings record: the strict reader, the compact and
// pretty writers and the reply body of the settings commands. One form
// serves settings.json, the presets file and the command replies.

#include <string>
#include <string_view>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "settings/app_settings.hpp"

namespace ordanex {

// Reads a whole settings document: the record as an object (keys matched
// byte for byte, unknown keys skipped, a key twice refused, the 18 required
// keys checked after the closing brace, every other absent key taking its
// absent value) or as an array of 19 to 50 field values in field order;
// then only white space may follow. Checks types only: ranges, blank texts
// and patterns are left as they are.
// Fails with the reader's error text and position, e.g. "missing field
// `maxDepth` at line 1 column 2", "duplicate field `theme` at ...", "invalid
// length 18, expected struct AppSettings with 50 elements at ...",
// "trailing characters at ...". Pure; thread-safe.
JsonResult<AppSettings> settings_from_json(std::string_view text);

// The same rules for a record embedded in a larger document: reads one
// value at the reader's position and leaves the reader just after it, for
// the caller to go on (nesting depth counts from the outer document). On
// failure the reader must not be used further.
JsonResult<AppSettings> read_settings(JsonReader& reader);

// Writes the record as one JSON value into a writer under way (at a value
// position): all 50 members in field order. Pretty writers put one member
// per line with the writer's own indentation. Never fails.
void write_settings(JsonWriter& writer, const AppSettings& settings);

// Appends the record to `out`: compact (no white space outside texts) or
// pretty (two spaces per level, `"key": value`, "[]" for an empty list, no
// final line break). `base_indent` adds two spaces per level to every line
// after the first, for a record standing inside a larger pretty document.
// A float that is not finite is written null. Never fails.
void serialize_settings(const AppSettings& settings, JsonWriter::Style style, std::string& out, int base_indent = 0);

// Writes the member "operation" with the name of `operation` ("move" or
// "copy") into an object under way, in the writer's style.
void serialize_operation_field(JsonWriter& writer, FileOperation operation);

// The reply body of a settings command: the record's compact JSON text.
// Takes the record by value (it is consumed). The writer cannot fail on a
// record; the error alternative is there for the command layer, which
// answers a writer failure with its text.
JsonResult<std::string> encode_settings_response(AppSettings settings);

}  // namespace ordanex
