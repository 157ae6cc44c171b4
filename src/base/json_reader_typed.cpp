// The typed layer of JsonReader: scalars checked against the type a record
// field holds, records, enumerations and the texts of type errors.
#include <charconv>
#include <limits>
#include <system_error>

#include "base/float_text.hpp"
#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "base/text.hpp"

namespace ordanex {
namespace {

// Whether a number that from_chars found out of range is too large (true)
// rather than too small: its first non-zero digit stands at 10^0 or above.
bool magnitude_at_least_one(std::string_view text) {
  // text is a number as scanned, so it is non-empty and well formed. Example: "1e400" has mantissa
  // "1", power 0 and exponent 400, so the result is true. "0.001e-400" has first 4 and point 1, so
  // power is -3 and the sum is negative.
  std::size_t i = text.front() == '-' ? 1 : 0;
  const std::size_t mantissa_end = std::min(text.find_first_of("eE", i), text.size());
  const std::string_view mantissa = text.substr(i, mantissa_end - i);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  // With no non-zero digit the magnitude is zero, which counts as small.
  if (first == std::string_view::npos) return false;
  // Power of ten of the first non-zero digit, before the exponent.
  long long power = first < point ? static_cast<long long>(point - first - 1) : -static_cast<long long>(first - point);
  long long exponent = 0;
  if (mantissa_end < text.size()) {
    std::size_t k = mantissa_end + 1;
    bool negative = false;
    if (text[k] == '+' || text[k] == '-') negative = text[k++] == '-';
    for (; k < text.size(); ++k) {
      // Stopping growth at a billion keeps a very long exponent from overflowing. Any exponent
      // that large already settles the sign of the sum.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[k] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return power + exponent >= 0;
}

// Whether the integer `text` fits in u64 or, when negative, in i64.
bool fits_64_bits(std::string_view text) {
  // from_chars reports out of range when the digits exceed the type, so this tests fit without
  // keeping the value.
  const char* end = text.data() + text.size();
  if (text.starts_with('-')) {
    std::int64_t value = 0;
    return std::from_chars(text.data(), end, value).ec == std::errc();
  }
  std::uint64_t value = 0;
  return std::from_chars(text.data(), end, value).ec == std::errc();
}

std::string quoted_list(std::span<const std::string_view> names, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += separator;
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

// The wording depends on the count: two names give "`move` or `copy`", three or more give "one of"
// followed by a comma list. The unknown name is shortened so a huge value cannot flood the
// message.
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant `" + shorten_for_message(name) + "`, ";
  if (names.empty()) return out + "there are no variants";
  if (names.size() == 1) return out + "expected " + quoted_list(names, "");
  if (names.size() == 2) return out + "expected " + quoted_list(names, " or ");
  return out + "expected one of " + quoted_list(names, ", ");
}

// Linear search by exact bytes, so matching is case-sensitive and the first equal name wins.
std::optional<std::size_t> index_of(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

}  // namespace

// Only null is accepted. Any other value is consumed by invalid_type and reported as "expected
// unit", as in an enum object whose value is not null.
JsonStatus JsonReader::read_null() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != JsonKind::kNull) return std::unexpected(invalid_type("unit"));
  return expect_literal("null");
}

JsonResult<bool> JsonReader::read_bool() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != JsonKind::kBoolean) return std::unexpected(invalid_type("a boolean"));
  // A boolean kind means the current character starts true or false, so that character picks the
  // literal that expect_literal must then match fully.
  const bool value = text_[pos_] == 't';
  if (auto ok = expect_literal(value ? "true" : "false"); !ok) return std::unexpected(ok.error());
  return value;
}

template <typename Int>
JsonResult<Int> JsonReader::read_integer(std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != JsonKind::kNumber) return std::unexpected(invalid_type(expected));
  auto number = scan_number();
  if (!number) return std::unexpected(number.error());
  std::string_view text = number->text;
  // A point or exponent makes a type error even for a whole value, so 8.0 is refused for u64.
  if (!number->integer) {
    return std::unexpected(error("invalid type: " + describe_number(*number) + ", expected " + std::string(expected)));
  }
  if constexpr (std::is_unsigned_v<Int>) {
    // from_chars refuses a minus sign for unsigned types, so -0 is accepted here as zero before it
    // is called.
    if (text == "-0") return Int{0};
  }
  Int value{};
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  // This covers values past the type's range and, for unsigned types, any negative value; "-1" for
  // u64 becomes invalid value integer `-1`.
  if (res.ec != std::errc()) {
    // When the reader's wide_integers_as_floats_ flag is set, an integer too wide for both u64 and
    // i64 is reported as a floating point type error instead.
    if (wide_integers_as_floats_ && !fits_64_bits(text)) {
      const Number as_float{text, false, number->negative};
      return std::unexpected(
          error("invalid type: " + describe_number(as_float) + ", expected " + std::string(expected)));
    }
    return std::unexpected(invalid_value(describe_integer(text), expected));
  }
  return value;
}

JsonResult<std::uint64_t> JsonReader::read_u64(std::string_view expected) {
  return read_integer<std::uint64_t>(expected);
}
JsonResult<std::uint32_t> JsonReader::read_u32(std::string_view expected) {
  return read_integer<std::uint32_t>(expected);
}
JsonResult<std::int64_t> JsonReader::read_i64(std::string_view expected) {
  return read_integer<std::int64_t>(expected);
}

template <typename Float>
JsonResult<Float> JsonReader::read_float(std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != JsonKind::kNumber) return std::unexpected(invalid_type(expected));
  auto number = scan_number();
  if (!number) return std::unexpected(number.error());
  const std::string_view text = number->text;
  Float value{};
  // Parsing straight into Float rounds the decimal once; going through double could round twice
  // and miss the nearest float.
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec == std::errc()) return value;
  // from_chars reports out of range for both too-large and too-small magnitudes, so the digits
  // decide which one happened.
  if (magnitude_at_least_one(text)) {
    // Refused rather than kept as infinity, which could not be written back.
    return std::unexpected(invalid_value(describe_number(*number), expected));
  }
  // Below the smallest subnormal (or reported so): the nearest value is
  // zero or a subnormal that the double reading still yields.
  double wide = 0;
  // For float, a value too small for float can still be a double; casting rounds it to zero or a
  // subnormal.
  if (std::from_chars(text.data(), text.data() + text.size(), wide).ec == std::errc()) {
    return static_cast<Float>(wide);
  }
  // Even a double underflowed, as with -1e-400, so the result is zero carrying the number's sign.
  return number->negative ? -Float{0} : Float{0};
}

JsonResult<float> JsonReader::read_f32(std::string_view expected) { return read_float<float>(expected); }
JsonResult<double> JsonReader::read_f64(std::string_view expected) { return read_float<double>(expected); }

// Checks the kind first, so a non-string gets a type error naming expected; otherwise scan_string
// decodes the escapes.
JsonResult<std::string_view> JsonReader::read_string_view(std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != JsonKind::kString) return std::unexpected(invalid_type(expected));
  return scan_string();
}

// Copies the decoded view into an owned string.
JsonResult<std::string> JsonReader::read_string(std::string_view expected) {
  auto view = read_string_view(expected);
  if (!view) return std::unexpected(view.error());
  return std::string(*view);
}

// A consumed null gives an empty optional. Anything else goes through read_string, so its error
// names a string, not an optional.
JsonResult<std::optional<std::string>> JsonReader::read_optional_string() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == JsonKind::kNull) {
    if (auto ok = expect_literal("null"); !ok) return std::unexpected(ok.error());
    return std::optional<std::string>();
  }
  auto text = read_string();
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

// begin_array refuses a non-array with "expected a sequence". next_element handles commas, the
// closing bracket and a trailing comma.
JsonResult<std::vector<std::string>> JsonReader::read_string_list() {
  if (auto ok = begin_array(); !ok) return std::unexpected(ok.error());
  std::vector<std::string> list;
  while (true) {
    auto more = next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return list;
    auto text = read_string();
    if (!text) return std::unexpected(text.error());
    list.push_back(std::move(*text));
  }
}

// fields lists the record's keys; an index into it is passed to fn together with context. The
// object form takes keys in any order, skipping unknown ones. The array form reads elements by
// position and may stop early. Checks for required fields and minimum length are left to the
// caller through present and array_length.
JsonResult<RecordFields> JsonReader::read_record_impl(std::span<const std::string_view> fields,
                                                      std::string_view expected, FieldFn fn, void* context) {
  // present has room for only kMaxFields entries, so longer field lists are refused before
  // reading.
  if (fields.size() > RecordFields::kMaxFields) return std::unexpected(error("record with too many fields"));
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  RecordFields record;
  if (*kind == JsonKind::kObject) {
    if (auto ok = enter_container(); !ok) return std::unexpected(ok.error());
    while (true) {
      auto key = next_key_name();
      if (!key) return std::unexpected(key.error());
      // An empty inner result means the object closed, so the fields seen so far are the whole
      // record.
      if (!*key) return record;
      const auto index = index_of(fields, **key);
      // A repeated field is refused as soon as its key is read, before the
      // ":" that should follow it.
      if (index && record.present[*index]) {
        return std::unexpected(peek_error("duplicate field `" + std::string(fields[*index]) + "`"));
      }
      if (auto ok = object_colon(); !ok) return std::unexpected(ok.error());
      // A key not in fields has its value skipped whole, nesting included, and is not tracked, so
      // repeating it is allowed.
      if (!index) {
        if (auto ok = skip_value(); !ok) return std::unexpected(ok.error());
        continue;
      }
      record.present[*index] = true;
      // fn reads the field's value, and the loop goes on from wherever fn leaves the reader.
      if (auto ok = fn(context, *index, *this); !ok) return std::unexpected(ok.error());
    }
  }
  // Neither an object nor an array: the type error names expected, such as "struct Item".
  if (*kind != JsonKind::kArray) return std::unexpected(invalid_type(expected));

  if (auto ok = enter_container(); !ok) return std::unexpected(ok.error());
  record.array_form = true;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto more = next_element();
    if (!more) return std::unexpected(more.error());
    // The array closed early; next_element consumed the bracket, and the length is recorded, so
    // [1] gives 1.
    if (!*more) {
      record.array_length = i;
      return record;
    }
    record.present[i] = true;
    if (auto ok = fn(context, i, *this); !ok) return std::unexpected(ok.error());
  }
  record.array_length = fields.size();
  // Every field is read: the array must close here.
  skip_white_space();
  // Past the last field the close is checked by hand, so this loop does not call next_element.
  if (pos_ == text_.size()) return std::unexpected(error_at(pos_, "EOF while parsing a list"));
  if (text_[pos_] == ']') {
    ++pos_;
    // The nesting level taken by enter_container is released here because the bracket is consumed
    // directly; otherwise sibling records would add up toward the limit.
    --depth_;
    return record;
  }
  // A comma followed by ] is a trailing comma. Any further element or other byte is refused as
  // trailing characters, e.g. column 22 in [1,"a",[],"move",0.5,1].
  if (text_[pos_] == ',') {
    ++pos_;
    skip_white_space();
    if (pos_ < text_.size() && text_[pos_] == ']') return std::unexpected(peek_error("trailing comma"));
  }
  return std::unexpected(peek_error("trailing characters"));
}

// Accepts either a bare name or an object holding one known name mapped to null, and returns the
// name's index in names.
JsonResult<std::size_t> JsonReader::read_enum(std::span<const std::string_view> names) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == JsonKind::kString) {
    auto name = scan_string();
    if (!name) return std::unexpected(name.error());
    if (auto index = index_of(names, *name)) return *index;
    return std::unexpected(error(unknown_variant(*name, names)));
  }
  // Any other kind is refused as "expected value" at its first character, without consuming it.
  if (*kind != JsonKind::kObject) return std::unexpected(peek_error("expected value"));

  if (auto ok = enter_container(); !ok) return std::unexpected(ok.error());
  auto key = next_key();
  if (!key) return std::unexpected(key.error());
  // An empty object has no name, and the error lands on its closing brace.
  if (!*key) return std::unexpected(error("expected value"));
  const auto index = index_of(names, **key);
  if (!index) return std::unexpected(error(unknown_variant(**key, names)));
  // The value must be null; any other value is a type error expecting unit.
  if (auto ok = read_null(); !ok) return std::unexpected(ok.error());
  skip_white_space();
  if (pos_ == text_.size()) return std::unexpected(error_at(pos_, "EOF while parsing an object"));
  // A second key fails here at its comma, since only one entry is allowed.
  if (text_[pos_] != '}') return std::unexpected(peek_error("expected value"));
  ++pos_;
  // The closing brace is consumed by hand, so the level from enter_container is released here too.
  --depth_;
  return *index;
}

SourceError JsonReader::missing_field_error(std::string_view name) const {
  return error("missing field `" + std::string(name) + "`");
}

SourceError JsonReader::invalid_length_error(std::size_t length, std::string_view expected) const {
  return error("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

SourceError JsonReader::invalid_value(std::string_view found, std::string_view expected) const {
  return error("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

// A string within the length limit comes back unchanged, and equal sizes show that nothing was
// cut.
std::string JsonReader::describe_string(std::string_view s) {
  const std::string shortened = shorten_for_message(s);
  if (shortened.size() == s.size()) return "string " + json_quote(s);
  // The mark of the cut stands outside the quotes: it is no part of the value.
  constexpr std::string_view kMark = "\u2026";
  // The mark is stripped, the kept part quoted, then the mark appended after the closing quote.
  return "string " + json_quote(std::string_view(shortened).substr(0, shortened.size() - kMark.size())) +
         std::string(kMark);
}

// Digits are quoted as written, so -1 and values beyond any integer type appear exactly.
std::string JsonReader::describe_integer(std::string_view digits) {
  return "integer `" + shorten_for_message(digits) + "`";
}

// format_f64_plain spells values out in full, as in 1000.0 for 1e3 or every digit of 1e39 in the
// tests.
std::string JsonReader::describe_float(double v) { return "floating point `" + format_f64_plain(v) + "`"; }

// An integer is quoted by its digits. Other numbers are shown through their double value, so 8e0
// reads as 8.0.
std::string JsonReader::describe_number(const Number& number) {
  const std::string_view text = number.text;
  if (number.integer) return describe_integer(text);
  double v = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), v).ec == std::errc()) return describe_float(v);
  // Beyond the range of a double: quoted as written.
  return "floating point `" + shorten_for_message(text) + "`";
}

// Scalars are consumed so the error points at their last character. An array or object is only
// peeked, so the error points at its opening bracket.
SourceError JsonReader::invalid_type(std::string_view expected) {
  const auto type_error = [&](std::string_view found, bool consumed) {
    const std::string text = "invalid type: " + std::string(found) + ", expected " + std::string(expected);
    return consumed ? error(text) : peek_error(text);
  };
  auto kind = peek();
  if (!kind) return kind.error();
  switch (*kind) {
    case JsonKind::kArray: return type_error("sequence", false);
    case JsonKind::kObject: return type_error("map", false);
    case JsonKind::kNull:
      if (auto ok = expect_literal("null"); !ok) return ok.error();
      return type_error("null", true);
    case JsonKind::kBoolean: {
      const bool value = text_[pos_] == 't';
      if (auto ok = expect_literal(value ? "true" : "false"); !ok) return ok.error();
      return type_error(value ? "boolean `true`" : "boolean `false`", true);
    }
    case JsonKind::kString: {
      auto s = scan_string();
      if (!s) return s.error();
      return type_error(describe_string(*s), true);
    }
    case JsonKind::kNumber: {
      auto number = scan_number();
      if (!number) return number.error();
      return type_error(describe_number(*number), true);
    }
  }
  // Reached only for a kind value outside the listed cases.
  return error("invalid type");
}

}  // namespace ordanex
