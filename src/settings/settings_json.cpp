/*
 * Converts the settings record to and from JSON by expanding one field table,
 * ORDANEX_APP_SETTINGS_FIELDS, into a read case, a required-key check, an absent-value step and a
 * write step per member. Because every step comes from that table, reading and writing share one
 * field order and one set of key names. read_settings switches the reader's wide-integer mode
 * around read_settings_fields, and settings_from_json then adds the end-of-text check. Writing
 * goes through write_settings and its per-type write_field overloads, which serialize_settings and
 * encode_settings_response wrap with a fresh writer.
 */
#include "settings/settings_json.hpp"

#include <type_traits>
#include <utility>

#include "settings/settings_fields.hpp"

namespace ordanex {
namespace {

using settings_fields::Required;

// One reading rule per member type; each reads exactly one value.
template <typename T>
JsonStatus store(JsonResult<T> value, T& field) {
  // On a reader error the field is left untouched and the error becomes the status; only a success
  // moves the value in.
  if (!value) return std::unexpected(value.error());
  field = std::move(*value);
  return {};
}
JsonStatus read_field(JsonReader& r, std::uint64_t& v) { return store(r.read_u64(), v); }
JsonStatus read_field(JsonReader& r, std::uint32_t& v) { return store(r.read_u32(), v); }
JsonStatus read_field(JsonReader& r, float& v) { return store(r.read_f32(), v); }
JsonStatus read_field(JsonReader& r, bool& v) { return store(r.read_bool(), v); }
JsonStatus read_field(JsonReader& r, std::string& v) { return store(r.read_string(), v); }
JsonStatus read_field(JsonReader& r, std::optional<std::string>& v) { return store(r.read_optional_string(), v); }
JsonStatus read_field(JsonReader& r, std::vector<std::string>& v) { return store(r.read_string_list(), v); }
template <NamedEnum E>
JsonStatus read_field(JsonReader& r, E& v) {
  return store(read_enum_value<E>(r), v);
}

void write_field(JsonWriter& w, std::uint64_t v) { w.u64(v); }
// A u32 member goes through the u64 writer; widening keeps the digits, so 4294967295 is written as
// 4294967295.
void write_field(JsonWriter& w, std::uint32_t v) { w.u64(v); }
void write_field(JsonWriter& w, float v) { w.f32(v); }
void write_field(JsonWriter& w, bool v) { w.boolean(v); }
void write_field(JsonWriter& w, const std::string& v) { w.string(v); }
void write_field(JsonWriter& w, const std::optional<std::string>& v) { w.optional_string(v); }
void write_field(JsonWriter& w, const std::vector<std::string>& v) { w.string_list(v); }
template <NamedEnum E>
void write_field(JsonWriter& w, E v) {
  // Enumerations are written only as their name, so one read from the object form {"copy":null} is
  // written back as "copy".
  w.string(enum_name(v));
}

// Gives an absent field its value; required fields were checked before.
template <typename T, typename A>
void take_absent(T& field, A&& absent) {
  // For the Required marker the assignment is compiled out, so the marker never has to convert to
  // the field's type. A required member missing from the input has already produced an error
  // before this runs.
  if constexpr (!std::is_same_v<std::remove_cvref_t<A>, Required>) field = std::forward<A>(absent);
}

constexpr std::string_view kRecordName = "struct AppSettings";
constexpr std::string_view kLengthExpected = "struct AppSettings with 50 elements";

// Declared here so that read_settings, which sits outside the unnamed namespace, can call it ahead
// of its definition.
JsonResult<AppSettings> read_settings_fields(JsonReader& reader);

}  // namespace

JsonResult<AppSettings> read_settings(JsonReader& reader) {
  // A whole number too large for any 64-bit integer is refused as the
  // number it is ("invalid type"), as the reader of command arguments
  // refuses it; only for the record's own fields.
  const bool wide_before = reader.wide_integers_as_floats();
  // The old mode is saved and restored rather than reset to false, so an outer document keeps its
  // own mode. Because nothing returns early, the mode is restored after a failure too.
  reader.set_wide_integers_as_floats(true);
  auto settings = read_settings_fields(reader);
  reader.set_wide_integers_as_floats(wide_before);
  return settings;
}

namespace {

JsonResult<AppSettings> read_settings_fields(JsonReader& reader) {
  using namespace settings_fields;
  AppSettings settings;
  // read_record walks either the object or the array form and calls back once per value with a
  // field index. Its result records which fields were present and whether the input was an array.
  auto got = reader.read_record(kKeys, kRecordName, [&](std::size_t index, JsonReader& r) -> JsonStatus {
    switch (index) {
      // clang-format off
#define ORDANEX_READ_CASE(member, json_key, absent) \
  case kField_##member: return read_field(r, settings.member);
      ORDANEX_APP_SETTINGS_FIELDS(ORDANEX_READ_CASE)
#undef ORDANEX_READ_CASE
      // clang-format on
    }
    // An index with no case, such as an unknown key, is consumed whole so the walk can go on.
    return r.skip_value();
  });
  if (!got) return std::unexpected(got.error());
  // The array has already been read completely, so a short one is refused with its real length,
  // e.g. 18.
  if (got->array_form && got->array_length < kMinArrayLength) {
    return std::unexpected(reader.invalid_length_error(got->array_length, kLengthExpected));
  }
  // Required keys first, in field order; only then the absent values.
#define ORDANEX_CHECK_REQUIRED(member, json_key, absent)                     \
  if (ORDANEX_FIELD_IS_REQUIRED(absent) && !got->present[kField_##member]) { \
    return std::unexpected(reader.missing_field_error(json_key));            \
  }
  // All required checks run before any absent value is taken, so the first missing key in field
  // order is the one reported; an empty object reports `maxDepth`.
  ORDANEX_APP_SETTINGS_FIELDS(ORDANEX_CHECK_REQUIRED)
#undef ORDANEX_CHECK_REQUIRED
#define ORDANEX_TAKE_ABSENT(member, json_key, absent) \
  if (!got->present[kField_##member]) take_absent(settings.member, absent);
  ORDANEX_APP_SETTINGS_FIELDS(ORDANEX_TAKE_ABSENT)
#undef ORDANEX_TAKE_ABSENT
  return settings;
}

}  // namespace

JsonResult<AppSettings> settings_from_json(std::string_view text) {
  JsonReader reader(text);
  auto settings = read_settings(reader);
  if (!settings) return settings;
  // Only after the record has read successfully is the rest of the text checked, and it must be
  // white space alone.
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return settings;
}

void write_settings(JsonWriter& writer, const AppSettings& settings) {
  using namespace settings_fields;
  writer.begin_object();
#define ORDANEX_WRITE_MEMBER(member, json_key, absent) \
  writer.key(json_key);                                \
  write_field(writer, settings.member);
  // Every member is written, with empty optionals as null; nothing is left out for holding its
  // default.
  ORDANEX_APP_SETTINGS_FIELDS(ORDANEX_WRITE_MEMBER)
#undef ORDANEX_WRITE_MEMBER
  writer.end_object();
}

void serialize_settings(const AppSettings& settings, JsonWriter::Style style, std::string& out, int base_indent) {
  JsonWriter writer(out, style, base_indent);
  write_settings(writer, settings);
}

void serialize_operation_field(JsonWriter& writer, FileOperation operation) {
  writer.key("operation").string(enum_name(operation));
}

JsonResult<std::string> encode_settings_response(AppSettings settings) {
  std::string out;
  serialize_settings(settings, JsonWriter::Style::kCompact, out);
  return out;
}

}  // namespace ordanex
