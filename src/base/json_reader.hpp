#pragma once
// A strict, streaming JSON reader (RFC 8259) that the typed record readers
// pull values from, with the error texts and positions of a strict typed
// reader: "invalid type: integer `-1`, expected a string at line 3 column 14".

#include <bitset>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/app_error.hpp"

namespace ordanex {

template <typename T>
using JsonResult = std::expected<T, SourceError>;
using JsonStatus = std::expected<void, SourceError>;

enum class JsonKind { kNull, kBoolean, kNumber, kString, kArray, kObject };

// How a record was written: as an object, or as an array of its fields in
// declaration order.
struct RecordFields {
  static constexpr std::size_t kMaxFields = 128;
  // Fields that received a value (array form: the first `array_length`).
  std::bitset<kMaxFields> present;
  bool array_form = false;
  // Array form only: the number of elements the array held.
  std::size_t array_length = 0;
};

// Pulls one JSON document out of `text` value by value; nothing is read
// ahead and nothing is copied except the strings the caller asks for.
//
// Grammar: RFC 8259 only. White space is space, tab, LF and CR (a byte-order
// mark is "expected value"); no comments, no trailing commas, numbers
// without leading zeros; strings must be valid UTF-8 without raw control
// characters; a \u escape of a surrogate must form a pair. Arrays and
// objects nest at most 127 levels, counted over the whole document
// ("recursion limit exceeded" at the 128th), also inside skipped values.
//
// Positions: every error carries the 1-based line and the column, which is
// the number of bytes of that line consumed when the problem was found,
// including the offending byte (so "x" fails "expected value at line 1
// column 1", and an empty text "EOF while parsing a value at line 1
// column 0"). Errors found after a whole value was read (a missing field,
// an invalid type of a string or number) point just past it; a duplicate
// key includes the byte after the key; an invalid type of an array or
// object points at its bracket.
//
// Use: exactly one read_*() or skip_value() per value (each skips the white
// space before it; peek() only when the kind decides what to read);
// begin_object()/next_key() and begin_array()/next_element() walk
// containers. After a call that failed
// the reader's state is unspecified: stop and report the error. After the
// document's value, finish() checks that only white space follows; a caller
// that reads a value embedded in a larger document just stops reading.
//
// Not thread-safe; `text` must outlive the reader. String views it returns
// point into `text` or into the reader and stay valid until its next call.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text);

  // How the integer readers below refuse a whole number beyond both 64-bit
  // ranges (above 2^64-1 or below -2^63). By default as any integer out of
  // range: "invalid value: integer `18446744073709551616`, expected u64".
  // Turned on, as a number that no 64-bit integer holds, the double nearest
  // to it, which is how a reader of values sees it: "invalid type: floating
  // point `18446744073709552000.0`, expected u64".
  void set_wide_integers_as_floats(bool on) { wide_integers_as_floats_ = on; }
  bool wide_integers_as_floats() const { return wide_integers_as_floats_; }

  // Skips white space and tells the kind of the next value without
  // consuming it. "EOF while parsing a value" at the end of the text,
  // "expected value" for a byte that cannot start a value.
  JsonResult<JsonKind> peek();

  // --- Containers -------------------------------------------------------
  // Consumes "{"; fails "invalid type: {found}, expected {expected}" when
  // the next value is something else.
  JsonStatus begin_object(std::string_view expected = "a map");
  // The key of the next member, its ":" already consumed, or nullopt after
  // consuming the closing "}". The caller then reads or skips the value.
  // Errors: "key must be a string", "expected `:`", "expected `,` or `}`",
  // "trailing comma", "EOF while parsing an object".
  JsonResult<std::optional<std::string_view>> next_key();
  // Consumes "["; like begin_object().
  JsonStatus begin_array(std::string_view expected = "a sequence");
  // True when an element follows (the caller reads it), false after
  // consuming the closing "]". Errors: "expected `,` or `]`", "trailing
  // comma", "EOF while parsing a list".
  JsonResult<bool> next_element();

  // --- Scalars ----------------------------------------------------------
  // Each fails "invalid type: {found}, expected {expected}" for a value of
  // another kind, {expected} being the text in parentheses.
  JsonStatus read_null();        // ("unit")
  JsonResult<bool> read_bool();  // ("a boolean")
  // An integer (no fraction, no exponent) from 0 to 2^64-1 ("u64"). A
  // negative or too large integer is "invalid value: integer `-1`, expected
  // u64"; 8.0 or 1e3 is "invalid type: floating point `8.0`, expected u64".
  JsonResult<std::uint64_t> read_u64(std::string_view expected = "u64");
  // The same, 0 to 2^32-1 ("u32").
  JsonResult<std::uint32_t> read_u32(std::string_view expected = "u32");
  // An integer from -2^63 to 2^63-1 ("i64"); otherwise as read_u64.
  JsonResult<std::int64_t> read_i64(std::string_view expected = "i64");
  // Any number, rounded once to the nearest float from its decimal text
  // ("f32"). A number too large for a float is "invalid value: floating
  // point `1e39`, expected f32"; one too small for it reads as 0.
  JsonResult<float> read_f32(std::string_view expected = "f32");
  // The same for a double ("f64").
  JsonResult<double> read_f64(std::string_view expected = "f64");
  // The unescaped string ("a string").
  JsonResult<std::string> read_string(std::string_view expected = "a string");
  // The same without a copy when the string holds no escape; the view
  // stays valid until the next call on this reader.
  JsonResult<std::string_view> read_string_view(std::string_view expected = "a string");
  // null gives nullopt; a string gives its text ("a string" otherwise).
  JsonResult<std::optional<std::string>> read_optional_string();
  // An array of strings, possibly empty. A non-array fails "expected a
  // sequence", a non-string element "expected a string".
  JsonResult<std::vector<std::string>> read_string_list();
  // Reads and discards any well-formed value.
  JsonStatus skip_value();

  // --- Records and enumerations ----------------------------------------
  // Reads a record whose fields are `fields` in declaration order (at most
  // RecordFields::kMaxFields), calling `read_field(index, reader)` to read
  // the value of each field present; the callback must read exactly one
  // value and returns JsonStatus. Accepted forms:
  //  - an object: keys compared byte for byte with `fields`, unknown keys
  //    skipped, a known key seen twice fails "duplicate field `k`" as soon
  //    as the key is read, before its ":" and value;
  //  - an array of field values in order, possibly shorter than `fields`;
  //    elements beyond the last field fail "trailing characters".
  // Anything else fails "invalid type: {found}, expected {expected}"
  // (`expected` like "struct AppSettings"). On return the closing bracket
  // is consumed; the caller checks what is missing and fails with
  // missing_field_error() or invalid_length_error(), which point there.
  //
  //   constexpr std::array<std::string_view, 3> kFields = {"id", "name", "tags"};
  //   auto got = reader.read_record(kFields, "struct Item", [&](std::size_t i, JsonReader& r) -> JsonStatus {
  //     switch (i) { case 0: ... r.read_u64() ...; }
  //   });
  //   if (!got) return std::unexpected(got.error());
  //   if (got->array_form && got->array_length < 2)
  //     return std::unexpected(reader.invalid_length_error(got->array_length, "struct Item with 3 elements"));
  //   if (!got->present[0]) return std::unexpected(reader.missing_field_error("id"));
  template <typename F>
  JsonResult<RecordFields> read_record(std::span<const std::string_view> fields, std::string_view expected,
                                       F&& read_field);
  // A unit-variant enumeration: the index in `names` of a string equal to a
  // name, or of an object with one member `{"name": null}`. Errors: an
  // unknown name "unknown variant `x`, expected `a` or `b`" (three or more
  // names: "expected one of `a`, `b`, `c`"); a known key with a non-null
  // value "invalid type: integer `1`, expected unit"; an empty object, a
  // second member, null, a boolean, a number or an array "expected value".
  JsonResult<std::size_t> read_enum(std::span<const std::string_view> names);

  // Only white space may follow the value read ("trailing characters").
  JsonStatus finish();

  // --- Errors for the typed readers ------------------------------------
  // `description` at the current position.
  SourceError error(std::string_view description) const;
  // "missing field `name`" at the current position.
  SourceError missing_field_error(std::string_view name) const;
  // "invalid length {length}, expected {expected}".
  SourceError invalid_length_error(std::size_t length, std::string_view expected) const;
  // "invalid type: {found}, expected {expected}" for the next value, which
  // is consumed when it is a scalar (to quote it); if that value is itself
  // malformed, the syntax error is given instead.
  SourceError invalid_type(std::string_view expected);
  // "invalid value: {found}, expected {expected}"; `found` is made with the
  // describe_*() helpers below.
  SourceError invalid_value(std::string_view found, std::string_view expected) const;
  // "string \"x\"" (the text JSON-quoted), "integer `12`", "floating point `8.5`".
  static std::string describe_string(std::string_view s);
  static std::string describe_integer(std::string_view digits);
  static std::string describe_float(double v);

 private:
  using FieldFn = JsonStatus (*)(void* context, std::size_t index, JsonReader& reader);
  JsonResult<RecordFields> read_record_impl(std::span<const std::string_view> fields, std::string_view expected,
                                            FieldFn fn, void* context);

  struct Number {
    std::string_view text;
    bool integer = false;
    bool negative = false;
  };

  void skip_white_space();
  // Errors at `end_offset` bytes into the text; "peek" ones include the
  // byte under the cursor.
  SourceError error_at(std::size_t end_offset, std::string_view description) const;
  SourceError peek_error(std::string_view description) const;
  JsonStatus enter_container();
  // next_key() in two steps: the key alone, then the ":" after it.
  JsonResult<std::optional<std::string_view>> next_key_name();
  JsonStatus object_colon();
  JsonStatus expect_literal(std::string_view word);
  JsonResult<Number> scan_number();
  JsonResult<std::string_view> scan_string();
  JsonResult<std::uint32_t> scan_hex4();
  static std::string describe_number(const Number& number);
  template <typename Int>
  JsonResult<Int> read_integer(std::string_view expected);
  template <typename Float>
  JsonResult<Float> read_float(std::string_view expected);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  // Per open container: whether its next member is its first.
  std::bitset<129> first_;
  std::string scratch_;
  bool wide_integers_as_floats_ = false;
};

template <typename F>
JsonResult<RecordFields> JsonReader::read_record(std::span<const std::string_view> fields, std::string_view expected,
                                                 F&& read_field) {
  using Fn = std::remove_reference_t<F>;
  return read_record_impl(
      fields, expected,
      [](void* context, std::size_t index, JsonReader& reader) -> JsonStatus {
        return (*static_cast<Fn*>(context))(index, reader);
      },
      const_cast<void*>(static_cast<const void*>(std::addressof(read_field))));
}

}  // namespace ordanex
