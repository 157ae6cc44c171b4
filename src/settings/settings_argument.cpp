/*
 * Turns a parsed ArgumentValue into AppSettings or one of the settings enums, with errors as plain
 * strings. settings_from_value accepts either an object keyed by field name or an array in field
 * order. Both paths route each value through read_indexed_field, whose switch the
 * ORDANEX_APP_SETTINGS_FIELDS list expands into one read_field call per member, with the overload
 * chosen by the member's type. A bitset records which fields were read; afterwards a missing
 * required field refuses the record, and other missing fields take their listed absent value.
 */
#include "settings/settings_argument.hpp"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include "base/text.hpp"
#include "settings/settings_fields.hpp"

namespace ordanex {
namespace {

using Kind = ArgumentValue::Kind;

// invalid_type is for a value of the wrong JSON kind; invalid_value, below, is for the right kind
// outside the accepted range.
std::unexpected<std::string> invalid_type(const ArgumentValue& found, std::string_view expected) {
  return std::unexpected("invalid type: " + describe_argument_value(found) + ", expected " + std::string(expected));
}

std::unexpected<std::string> invalid_value(const ArgumentValue& found, std::string_view expected) {
  return std::unexpected("invalid value: " + describe_argument_value(found) + ", expected " + std::string(expected));
}

// Example: one name gives "`a`", two give "`a` or `b`", and three give "one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += names.size() == 2 ? " or " : ", ";
    list += "`" + std::string(names[i]) + "`";
  }
  return "unknown variant `" + shorten_for_message(name) + "`, expected " + (names.size() > 2 ? "one of " : "") + list;
}

template <NamedEnum E>
ValueResult<E> enum_from_value(const ArgumentValue& value) {
  constexpr auto& names = EnumNames<E>::kNames;
  const std::string* name = nullptr;
  const ArgumentValue* content = nullptr;
  // Two forms name a variant: the string "x", or a map with the single key x.
  if (value.kind == Kind::kString) {
    name = &value.text;
  } else if (value.kind == Kind::kObject) {
    // An empty map and one with several keys are both refused. A key written twice was already
    // merged by the parser, so it counts once.
    if (value.keys.size() != 1)
      return std::unexpected(std::string("invalid value: map, expected map with a single key"));
    name = &value.keys.front();
    content = &value.elements.front();
  } else {
    return invalid_type(value, "string or map");
  }
  const auto found = std::find(names.begin(), names.end(), *name);
  if (found == names.end()) return std::unexpected(unknown_variant(*name, names));
  // A name carries no content: only null may stand beside it.
  if (content != nullptr && content->kind != Kind::kNull) return invalid_type(*content, "unit");
  // The position in kNames is the enumerator's value, so names must be listed in enumerator order
  // starting from zero.
  return static_cast<E>(found - names.begin());
}

// One reading rule per member type.
ValueResult<void> read_field(const ArgumentValue& v, std::uint64_t& out) {
  if (v.kind == Kind::kUnsigned) {
    out = v.unsigned_value;
    return {};
  }
  // A negative integer is the right kind but out of range; a double such as 1.0 is a different
  // kind and gets invalid_type.
  if (v.kind == Kind::kNegative) return invalid_value(v, "u64");
  return invalid_type(v, "u64");
}

ValueResult<void> read_field(const ArgumentValue& v, std::uint32_t& out) {
  // Example: 4294967295 is read, while 4294967296 is kUnsigned but too large and gives
  // invalid_value.
  if (v.kind == Kind::kUnsigned && v.unsigned_value <= std::numeric_limits<std::uint32_t>::max()) {
    out = static_cast<std::uint32_t>(v.unsigned_value);
    return {};
  }
  if (v.kind == Kind::kUnsigned || v.kind == Kind::kNegative) return invalid_value(v, "u32");
  return invalid_type(v, "u32");
}

ValueResult<void> read_field(const ArgumentValue& v, float& out) {
  switch (v.kind) {
    // Any number kind is accepted and converted to float; booleans, strings and containers are
    // refused.
    case Kind::kUnsigned: out = static_cast<float>(v.unsigned_value); return {};
    case Kind::kNegative: out = static_cast<float>(v.negative_value); return {};
    case Kind::kDouble: out = static_cast<float>(v.double_value); return {};
    default: return invalid_type(v, "f32");
  }
}

ValueResult<void> read_field(const ArgumentValue& v, bool& out) {
  if (v.kind != Kind::kBoolean) return invalid_type(v, "a boolean");
  out = v.boolean;
  return {};
}

ValueResult<void> read_field(const ArgumentValue& v, std::string& out) {
  if (v.kind != Kind::kString) return invalid_type(v, "a string");
  out = v.text;
  return {};
}

ValueResult<void> read_field(const ArgumentValue& v, std::optional<std::string>& out) {
  // null clears the field; any kind other than a string is refused.
  if (v.kind == Kind::kNull) {
    out.reset();
    return {};
  }
  if (v.kind != Kind::kString) return invalid_type(v, "a string");
  out = v.text;
  return {};
}

ValueResult<void> read_field(const ArgumentValue& v, std::vector<std::string>& out) {
  if (v.kind != Kind::kArray) return invalid_type(v, "a sequence");
  // The list is built aside, so `out` keeps its old contents when an element is refused; the first
  // non-string element decides the error.
  std::vector<std::string> texts;
  texts.reserve(v.elements.size());
  for (const ArgumentValue& element : v.elements) {
    if (element.kind != Kind::kString) return invalid_type(element, "a string");
    texts.push_back(element.text);
  }
  out = std::move(texts);
  return {};
}

template <NamedEnum E>
ValueResult<void> read_field(const ArgumentValue& v, E& out) {
  auto read = enum_from_value<E>(v);
  if (!read) return std::unexpected(std::move(read.error()));
  out = *read;
  return {};
}

// Reads the value of field `index` into `settings`.
ValueResult<void> read_indexed_field(std::size_t index, const ArgumentValue& v, AppSettings& settings) {
  using namespace settings_fields;
  switch (index) {
    // clang-format off
#define ORDANEX_READ_CASE(member, json_key, absent) \
  case kField_##member: return read_field(v, settings.member);
    ORDANEX_APP_SETTINGS_FIELDS(ORDANEX_READ_CASE)
#undef ORDANEX_READ_CASE
    // clang-format on
  }
  // An index that matches no case reads nothing and succeeds.
  return {};
}

std::optional<std::size_t> field_index(std::string_view key) {
  const auto& keys = settings_fields::kKeys;
  // Keys must match byte for byte; an unknown key gives nullopt, and its value is skipped.
  const auto found = std::find(keys.begin(), keys.end(), key);
  if (found == keys.end()) return std::nullopt;
  return static_cast<std::size_t>(found - keys.begin());
}

template <typename T, typename A>
void take_absent(T& field, A&& absent) {
  // A Required marker assigns nothing, so the field stays as constructed.
  if constexpr (!std::is_same_v<std::remove_cvref_t<A>, settings_fields::Required>) field = std::forward<A>(absent);
}

}  // namespace

ValueResult<DateGrouping> date_grouping_from_value(const ArgumentValue& value) {
  return enum_from_value<DateGrouping>(value);
}
ValueResult<ConflictPolicy> conflict_policy_from_value(const ArgumentValue& value) {
  return enum_from_value<ConflictPolicy>(value);
}
ValueResult<FileOperation> file_operation_from_value(const ArgumentValue& value) {
  return enum_from_value<FileOperation>(value);
}
ValueResult<OutputMode> output_mode_from_value(const ArgumentValue& value) {
  return enum_from_value<OutputMode>(value);
}
ValueResult<DuplicateHashMode> duplicate_hash_mode_from_value(const ArgumentValue& value) {
  return enum_from_value<DuplicateHashMode>(value);
}
ValueResult<DuplicatePolicy> duplicate_policy_from_value(const ArgumentValue& value) {
  return enum_from_value<DuplicatePolicy>(value);
}

ValueResult<AppSettings> settings_from_value(const ArgumentValue& value) {
  using namespace settings_fields;
  // The record starts default-constructed; fields that are not sent are filled in after the
  // required check.
  AppSettings settings;
  std::bitset<kFieldCount> present;
  if (value.kind == Kind::kObject) {
    // The parser has already sorted the keys and kept one of each, so each key is seen once.
    for (std::size_t i = 0; i < value.keys.size(); ++i) {
      const auto index = field_index(value.keys[i]);
      if (!index) continue;
      if (auto ok = read_indexed_field(*index, value.elements[i], settings); !ok) {
        return std::unexpected(std::move(ok.error()));
      }
      present.set(*index);
    }
  } else if (value.kind == Kind::kArray) {
    const std::size_t length = value.elements.size();
    // Elements are read before the length is checked, so a bad element's error wins over a length
    // error. An array that is too long still has its first kFieldCount elements read.
    for (std::size_t index = 0; index < std::min<std::size_t>(length, kFieldCount); ++index) {
      if (auto ok = read_indexed_field(index, value.elements[index], settings); !ok) {
        return std::unexpected(std::move(ok.error()));
      }
      present.set(index);
    }
    if (length < kMinArrayLength) {
      return std::unexpected("invalid length " + std::to_string(length) +
                             ", expected struct AppSettings with 50 elements");
    }
    if (length > kFieldCount) {
      return std::unexpected("invalid length " + std::to_string(length) + ", expected fewer elements in array");
    }
  } else {
    return invalid_type(value, "struct AppSettings");
  }
  // Required fields first, in record order; only then the absent values.
#define ORDANEX_CHECK_REQUIRED(member, json_key, absent)                 \
  if (ORDANEX_FIELD_IS_REQUIRED(absent) && !present[kField_##member]) {  \
    return std::unexpected(std::string("missing field `" json_key "`")); \
  }
  // Required fields are checked in record order, so the first missing one in that order is named.
  ORDANEX_APP_SETTINGS_FIELDS(ORDANEX_CHECK_REQUIRED)
#undef ORDANEX_CHECK_REQUIRED
#define ORDANEX_TAKE_ABSENT(member, json_key, absent) \
  if (!present[kField_##member]) take_absent(settings.member, absent);
  ORDANEX_APP_SETTINGS_FIELDS(ORDANEX_TAKE_ABSENT)
#undef ORDANEX_TAKE_ABSENT
  return settings;
}

ValueResult<AppSettings> settings_from_argument_json(std::string_view json) {
  auto value = parse_argument_value(json);
  // A JSON error keeps only its text; value errors are already strings.
  if (!value) return std::unexpected(value.error().text());
  return settings_from_value(*value);
}

}  // namespace ordanex
