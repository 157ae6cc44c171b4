/*
 * Turns the JSON arguments of a command call into typed values, one per ArgSpec, or into the
 * refusal text of the first argument that does not fit. CallArguments holds either a parsed
 * ArgumentValue, the text of a parse failure, or a flag for a byte payload. decode_arguments walks
 * the specs in order, checks the byte flag and the parse failure before each lookup, finds the key
 * with member, fills the defaults of absent optional types and hands present values to
 * decode_value. decode_value picks a reader by ArgType; a custom rule is written back to JSON text
 * and read again by the rule reader.
 */
#include "commands/command_args.hpp"

#include <fmt/format.h>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "rules/custom_rules_json.hpp"
#include "settings/settings_argument.hpp"

namespace ordanex {
namespace {

using Kind = ArgumentValue::Kind;

// Builds the "invalid type" refusal from the description of the value found, e.g. a string "10"
// read as usize gives: invalid type: string "10", expected usize.
std::string invalid_type(const ArgumentValue& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_argument_value(value), expected);
}

// Only kUnsigned passes. A negative integer has the right type but a wrong value, so it gets
// "invalid value"; a double, a string or anything else gets "invalid type".
std::expected<std::uint64_t, std::string> read_unsigned(const ArgumentValue& value, std::string_view expected) {
  switch (value.kind) {
    case Kind::kUnsigned: return value.unsigned_value;
    case Kind::kNegative:
      return std::unexpected(fmt::format("invalid value: {}, expected {}", describe_argument_value(value), expected));
    default: return std::unexpected(invalid_type(value, expected));
  }
}

// Any kind but kString is refused, null included; the optional types handle null before they call
// this.
std::expected<std::string, std::string> read_text(const ArgumentValue& value) {
  if (value.kind != Kind::kString) return std::unexpected(invalid_type(value, "a string"));
  return value.text;
}

// The value as JSON text again, members in the order they are kept, for the
// record readers that read text.
void write_value(JsonWriter& writer, const ArgumentValue& value) {
  // Objects keep keys and elements as parallel vectors, so key i is written with element i.
  switch (value.kind) {
    case Kind::kNull: writer.null(); break;
    case Kind::kBoolean: writer.boolean(value.boolean); break;
    case Kind::kUnsigned: writer.u64(value.unsigned_value); break;
    case Kind::kNegative: writer.i64(value.negative_value); break;
    case Kind::kDouble: writer.f64(value.double_value); break;
    case Kind::kString: writer.string(value.text); break;
    case Kind::kArray:
      writer.begin_array();
      for (const ArgumentValue& element : value.elements) write_value(writer, element);
      writer.end_array();
      break;
    case Kind::kObject:
      writer.begin_object();
      for (std::size_t i = 0; i < value.keys.size(); ++i) {
        writer.key(value.keys[i]);
        write_value(writer, value.elements[i]);
      }
      writer.end_object();
      break;
  }
}

// read_custom_rule reads from a JsonReader, not from an ArgumentValue, so the value goes back
// through text and the rule is read exactly as custom_rules.json reads one.
std::expected<ArgValue, std::string> read_custom_rule_value(const ArgumentValue& value) {
  std::string text;
  JsonWriter writer(text);
  write_value(writer, value);
  JsonReader reader(text);
  auto rule = read_custom_rule(reader);
  // The value was already parsed: the reader's position in the rewritten
  // text would mean nothing to the caller, so only the description goes.
  if (!rule) return std::unexpected(rule.error().description());
  return ArgValue(std::move(*rule));
}

}  // namespace

// A failed parse leaves value_ at its default and keeps only the error text; decode_arguments
// reports it when the first spec is read, so a command without specs accepts even text that is not
// JSON.
CallArguments CallArguments::from_json(std::string_view json) {
  CallArguments arguments;
  auto parsed = parse_argument_value(json);
  if (parsed) {
    arguments.value_ = std::move(*parsed);
  } else {
    arguments.parse_error_ = parsed.error().text();
  }
  return arguments;
}

// value_ stays at its default, but decode_arguments refuses the byte payload before it looks for
// any key.
CallArguments CallArguments::bytes_payload() {
  CallArguments arguments;
  arguments.bytes_ = true;
  return arguments;
}

// Linear search with an exact, case-sensitive match that returns the first equal key; any value
// that is not an object, such as [1,2], has no members, so every key reads as missing.
const ArgumentValue* CallArguments::member(std::string_view key) const {
  if (value_.kind != Kind::kObject) return nullptr;
  for (std::size_t i = 0; i < value_.keys.size(); ++i) {
    if (value_.keys[i] == key) return &value_.elements[i];
  }
  return nullptr;
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Null is accepted only by the optional types, and each maps it to the same default that
// decode_arguments gives to an absent key: no number, false, the empty text, the empty list or no
// settings.
std::expected<ArgValue, std::string> decode_value(ArgType type, const ArgumentValue& value) {
  switch (type) {
    case ArgType::kText: return read_text(value);
    case ArgType::kBool:
      if (value.kind != Kind::kBoolean) return std::unexpected(invalid_type(value, "a boolean"));
      return ArgValue(value.boolean);
    case ArgType::kOptionalText:
      if (value.kind == Kind::kNull) return ArgValue(std::string());
      return read_text(value);
    // Delegating to kTextList keeps its refusals, so a lone string is refused as "expected a
    // sequence".
    case ArgType::kOptionalTextList:
      if (value.kind == Kind::kNull) return ArgValue(std::vector<std::string>());
      return decode_value(ArgType::kTextList, value);
    case ArgType::kOptionalBool:
      if (value.kind == Kind::kNull) return ArgValue(false);
      if (value.kind != Kind::kBoolean) return std::unexpected(invalid_type(value, "a boolean"));
      return ArgValue(value.boolean);
    case ArgType::kUsize: return read_unsigned(value, "usize");
    case ArgType::kU64: return read_unsigned(value, "u64");
    // The refusal of a non-null value still names "usize", the same text as kUsize.
    case ArgType::kOptionalUsize: {
      if (value.kind == Kind::kNull) return ArgValue(std::optional<std::uint64_t>());
      auto number = read_unsigned(value, "usize");
      if (!number) return std::unexpected(std::move(number.error()));
      return ArgValue(std::optional<std::uint64_t>(*number));
    }
    case ArgType::kTextList: {
      if (value.kind != Kind::kArray) return std::unexpected(invalid_type(value, "a sequence"));
      std::vector<std::string> texts;
      texts.reserve(value.elements.size());
      // The first bad element stops the list, and the refusal names that element rather than the
      // array, e.g. ["a", 1] gives: invalid type: integer `1`, expected a string.
      for (const ArgumentValue& element : value.elements) {
        auto text = read_text(element);
        if (!text) return std::unexpected(std::move(text.error()));
        texts.push_back(std::move(*text));
      }
      return ArgValue(std::move(texts));
    }
    case ArgType::kUsizeList: {
      if (value.kind != Kind::kArray) return std::unexpected(invalid_type(value, "a sequence"));
      std::vector<std::uint64_t> numbers;
      numbers.reserve(value.elements.size());
      for (const ArgumentValue& element : value.elements) {
        auto number = read_unsigned(element, "usize");
        if (!number) return std::unexpected(std::move(number.error()));
        numbers.push_back(*number);
      }
      return ArgValue(std::move(numbers));
    }
    case ArgType::kSettings: {
      // The settings reader's text goes out unchanged, e.g. "missing field `maxDepth`".
      auto settings = settings_from_value(value);
      if (!settings) return std::unexpected(std::move(settings.error()));
      return ArgValue(std::move(*settings));
    }
    case ArgType::kOptionalSettings: {
      if (value.kind == Kind::kNull) return ArgValue(std::optional<AppSettings>());
      auto settings = settings_from_value(value);
      if (!settings) return std::unexpected(std::move(settings.error()));
      return ArgValue(std::optional<AppSettings>(std::move(*settings)));
    }
    case ArgType::kCustomRule: return read_custom_rule_value(value);
  }
  // Reached only for an ArgType value that matches none of the enumerators.
  return std::unexpected(std::string("unknown argument type"));
}

std::expected<std::vector<ArgValue>, std::string> decode_arguments(std::string_view command,
                                                                   std::span<const ArgSpec> specs,
                                                                   const CallArguments& arguments) {
  // The result holds one ArgValue per spec, at the index of that spec.
  std::vector<ArgValue> values;
  values.reserve(specs.size());
  for (const ArgSpec& spec : specs) {
    // Checked inside the loop, so with an empty spec list neither a byte payload nor a parse
    // failure is ever refused.
    if (arguments.is_bytes()) {
      return std::unexpected(
          invalid_args_text(spec.key, command,
                            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                        command, spec.key)));
    }
    // The parse failure is reported under the key of the first spec, whatever that key is.
    if (arguments.parse_error()) return std::unexpected(invalid_args_text(spec.key, command, *arguments.parse_error()));
    const ArgumentValue* member = arguments.member(spec.key);
    // An absent key is a refusal only for the required types; the optional ones get their defaults
    // here without calling decode_value.
    if (member == nullptr) {
      if (spec.type == ArgType::kOptionalUsize) {
        values.emplace_back(std::optional<std::uint64_t>());
        continue;
      }
      if (spec.type == ArgType::kOptionalBool) {
        values.emplace_back(false);
        continue;
      }
      if (spec.type == ArgType::kOptionalText) {
        values.emplace_back(std::string());
        continue;
      }
      if (spec.type == ArgType::kOptionalTextList) {
        values.emplace_back(std::vector<std::string>());
        continue;
      }
      if (spec.type == ArgType::kOptionalSettings) {
        values.emplace_back(std::optional<AppSettings>());
        continue;
      }
      return std::unexpected(
          invalid_args_text(spec.key, command, fmt::format("command {} missing required key {}", command, spec.key)));
    }
    auto value = decode_value(spec.type, *member);
    // Every reason is prefixed with the key and the command, so the caller sees which argument
    // failed.
    if (!value) return std::unexpected(invalid_args_text(spec.key, command, value.error()));
    values.push_back(std::move(*value));
  }
  return values;
}

}  // namespace ordanex
