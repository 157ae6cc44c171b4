#pragma once
// Writes JSON text: the compact form of command replies and the pretty form
// of the files the application keeps.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/optional_text.hpp"

namespace ordanex {

// Appends JSON text to `out`. Compact: no white space at all. Pretty:
// two-space indentation, `"key": value`, one member or element per line,
// "[]" / "{}" for empty containers, no final newline; `base_indent` levels of
// extra indentation for a record written inside a larger pretty document
// (lines after the first get it).
//
// The caller drives the structure: inside an object every value is preceded
// by key(); the writer does not check the sequence of calls (a wrong one
// gives wrong JSON, never a crash). Never fails and never throws except
// std::bad_alloc. Every method returns *this for chaining. Not thread-safe;
// `out` must outlive the writer and must not be changed by others meanwhile.
class JsonWriter {
 public:
  enum class Style { kCompact, kPretty };
  explicit JsonWriter(std::string& out, Style style = Style::kCompact, int base_indent = 0);

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  // Invalid UTF-8 is replaced by U+FFFD; never throws.
  JsonWriter& string(std::string_view utf8);
  JsonWriter& null();
  JsonWriter& boolean(bool v);
  JsonWriter& u64(std::uint64_t v);
  JsonWriter& i64(std::int64_t v);
  // Shortest text that reads back as the same float, always with a fraction
  // ("1.0", "0.1", "0.93999994"); a value that is not finite is written null.
  JsonWriter& f32(float v);
  // The same rules for a double.
  JsonWriter& f64(double v);
  // null for an empty optional, else the string.
  JsonWriter& optional_string(const std::optional<std::string>& v);
  // The same for an OptionalText; a template so that a literal or
  // std::nullopt still picks the overload above.
  template <std::same_as<OptionalText> Text>
  JsonWriter& optional_string(const Text& v) {
    return v ? string(*v) : null();
  }
  // An array of strings (pretty: one per line, "[]" when empty).
  JsonWriter& string_list(const std::vector<std::string>& v);
  // An already written value, inserted unchanged (it stays on one line in
  // the pretty form, so pass a compact one).
  JsonWriter& raw_value(std::string_view json);

 private:
  // Writes what goes before a value or a key: the comma and, in the pretty
  // form, the line break and indentation. Nothing after key().
  void separate();
  void newline_and_indent(std::size_t depth);
  JsonWriter& close(char bracket);

  std::string& out_;
  Style style_;
  std::size_t base_indent_;
  // One entry per open container: whether it has received a member yet.
  std::vector<bool> has_members_;
  bool after_key_ = false;
};

// The JSON string form alone, quotes included: `"` and `\` escaped, \b \t \n
// \f \r, other characters below U+0020 as \u00xx in lower-case hex, all else
// ("/" and non-ASCII included) raw UTF-8; invalid UTF-8 becomes U+FFFD.
std::string json_quote(std::string_view utf8);
// Appends json_quote(utf8) to `out` without a temporary.
void append_json_quoted(std::string& out, std::string_view utf8);

}  // namespace ordanex
