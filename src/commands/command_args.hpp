#pragma once
// Reading a command's arguments from its call, with the refusal texts the
// page receives for a missing or mistyped argument.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rules/custom_rule.hpp"
#include "settings/app_settings.hpp"
#include "settings/argument_value.hpp"

namespace ordanex {

// What one argument takes. Unsigned integers are "usize" (indices, counts)
// or "u64" (log ids), as their refusals name them.
enum class ArgType {
  kText,           // a JSON string
  kBool,           // true or false
  kUsize,          // a non-negative whole number below 2^64
  kU64,            // the same, refused as "u64"
  kOptionalUsize,  // absent or null: no value; else as kUsize
  kOptionalBool,   // absent or null: false; else as kBool
  kOptionalText,   // absent or null: the empty text; else as kText
  kOptionalTextList,  // absent or null: the empty list; else as kTextList
  kTextList,       // an array of strings
  kUsizeList,      // an array of kUsize values
  kSettings,       // the settings record (settings_from_value)
  kOptionalSettings,  // absent or null: no record; else as kSettings
  kCustomRule,     // a user rule, read as custom_rules.json reads one
};

struct ArgSpec {
  std::string_view key;  // camelCase, matched exactly
  ArgType type;
};

using ArgValue = std::variant<std::string, bool, std::uint64_t, std::optional<std::uint64_t>, std::vector<std::string>,
                              std::vector<std::uint64_t>, AppSettings, std::optional<AppSettings>, CustomRule>;

// The arguments as they came with the call: a JSON object (any other JSON
// value has no keys), a raw byte payload, or text that is not JSON.
class CallArguments {
 public:
  // Parses `json`; a text that cannot be parsed is kept as its reader error
  // and refuses the first argument a command asks for.
  static CallArguments from_json(std::string_view json);
  static CallArguments bytes_payload();

  // The member `key` of the object, or null when there is none.
  const ArgumentValue* member(std::string_view key) const;
  bool is_bytes() const { return bytes_; }
  // The parse failure of the text (with its position), if any.
  const std::optional<std::string>& parse_error() const { return parse_error_; }

 private:
  ArgumentValue value_;
  bool bytes_ = false;
  std::optional<std::string> parse_error_;
};

// "invalid args `key` for command `command`: reason".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// Reads the arguments `specs` in their order; the first that fails stops the
// reading and gives its whole refusal text. Reasons:
//  - a missing key: "command {command} missing required key {key}";
//  - a byte payload: "command {command} expected a value for key {key} but
//    the IPC call used a bytes payload";
//  - a wrong value: the reader's "invalid type: {found}, expected {what}" or
//    "invalid value: {found}, expected {what}", {what} being "a string", "a
//    boolean", "usize", "u64" or "a sequence"; for a record, the record
//    reader's text ("missing field `maxDepth`").
// Pure; thread-safe.
std::expected<std::vector<ArgValue>, std::string> decode_arguments(std::string_view command,
                                                                   std::span<const ArgSpec> specs,
                                                                   const CallArguments& arguments);

// The reason one value is refused for `type`, or none when it fits; for
// tests of the single readers. Pure.
std::expected<ArgValue, std::string> decode_value(ArgType type, const ArgumentValue& value);

}  // namespace ordanex
