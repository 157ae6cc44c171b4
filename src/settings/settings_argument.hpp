#pragma once
// Reading the settings record the page sends to be saved. The argument
// arrives as a parsed value (see argument_value.hpp), so its rules differ
// from those of settings.json in a few places: members are visited in
// ascending byte order of their keys, numbers are told apart by their
// parsed kind, the shape of an enumeration value has its own texts, and no
// refusal carries a position.

#include <expected>
#include <string>
#include <string_view>

#include "settings/app_settings.hpp"
#include "settings/argument_value.hpp"

namespace ordanex {

// A value, or the one-line text of the refusal ("missing field `logLevel`",
// "invalid type: floating point `8.0`, expected u64"), which the command
// layer puts behind its "invalid args ..." prefix. A refusal is no AppError.
template <typename T>
using ValueResult = std::expected<T, std::string>;

// Read an enumeration from a value: a string that is one of the names, or
// an object whose single member has a name as key and null as value.
// Refusals: "unknown variant `Copy`, expected `move` or `copy`" (three or
// more names: "expected one of `a`, `b`, `c`"); a name carrying a value
// "invalid type: integer `1`, expected unit"; an object with no or several
// members "invalid value: map, expected map with a single key"; any other
// value "invalid type: null, expected string or map". Pure.
ValueResult<DateGrouping> date_grouping_from_value(const ArgumentValue& value);
ValueResult<ConflictPolicy> conflict_policy_from_value(const ArgumentValue& value);
ValueResult<FileOperation> file_operation_from_value(const ArgumentValue& value);
ValueResult<OutputMode> output_mode_from_value(const ArgumentValue& value);
ValueResult<DuplicateHashMode> duplicate_hash_mode_from_value(const ArgumentValue& value);
ValueResult<DuplicatePolicy> duplicate_policy_from_value(const ArgumentValue& value);

// Reads the settings record from a value:
//  - an object: members in ascending byte order of their keys; a field's
//    key has its value read by the field's type (the first refusal ends
//    the reading, whatever keys remain); other keys are ignored with their
//    values. Then the 18 required fields in record order ("missing field
//    `maxDepth`"); every other absent field takes the value a missing key
//    has in settings.json (so no name patterns and 0 archive days);
//  - an array of the field values in record order: 19 to 50 elements
//    ("invalid length 18, expected struct AppSettings with 50 elements",
//    "invalid length 51, expected fewer elements in array"), the elements
//    read before the length is judged;
//  - anything else: "invalid type: ..., expected struct AppSettings".
// Types only: ranges, blank texts and patterns are normalize_settings'.
// Integers: u64 fields take a non-negative integer (a negative one is an
// invalid value, any double an invalid type), u32 fields one below 2^32;
// the float field takes any number, rounded to the nearest float. Pure.
ValueResult<AppSettings> settings_from_value(const ArgumentValue& value);

// Parses `json`, the text of the argument's value, then reads it as above.
// Text that is not one well-formed JSON document is refused with the JSON
// reader's text and position. Pure; thread-safe.
ValueResult<AppSettings> settings_from_argument_json(std::string_view json);

}  // namespace ordanex
