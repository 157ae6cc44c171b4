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

// A key name fixed when the program is built, held in its quoted form:
// `writer.key("sourcePath"_key)`. The name must be printable ASCII
// with no `"` or `\`, at most kMaxSize bytes; any other does not compile.
class JsonKey {
 public:
  static constexpr std::size_t kMaxSize = 40;

  consteval explicit JsonKey(std::string_view name) {
    const std::size_t n = name.size();
    if (n > kMaxSize) throw "a JsonKey is at most kMaxSize bytes";
    for (const char c : name) {
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') throw "a JsonKey is printable ASCII with nothing to escape";
    }
    text_[0] = ',';
    text_[1] = '"';
    for (std::size_t i = 0; i < n; ++i) text_[2 + i] = name[i];
    text_[2 + n] = '"';
    text_[3 + n] = ':';
    size_ = static_cast<unsigned char>(n + 4);
  }

  // `,"name":`, for a member after the first.
  constexpr std::string_view with_comma() const { return {text_, size_}; }
  // `"name":`
  constexpr std::string_view quoted() const { return {text_ + 1, size_ - 1u}; }

 private:
  char text_[kMaxSize + 4] = {};
  unsigned char size_ = 0;
};

// `"sourcePath"_key` is JsonKey("sourcePath").
consteval JsonKey operator""_key(const char* name, std::size_t size) { return JsonKey(std::string_view(name, size)); }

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
  // The same for a key fixed when the program is built: its quoted form is
  // made once, so writing it is a single copy.
  JsonWriter& key(const JsonKey& name);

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
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);
  std::size_t depth() const { return outer_has_members_.size(); }  // open containers

  std::string& out_;
  Style style_;
  std::size_t base_indent_;
  // Whether the innermost open container has received a member yet, and
  // the same for each container around it (innermost last).
  bool has_members_ = false;
  std::vector<unsigned char> outer_has_members_;
  bool after_key_ = false;
};

// The JSON string form alone, quotes included: `"` and `\` escaped, \b \t \n
// \f \r, other characters below U+0020 as \u00xx in lower-case hex, all else
// ("/" and non-ASCII included) raw UTF-8; invalid UTF-8 becomes U+FFFD.
std::string json_quote(std::string_view utf8);
// Appends json_quote(utf8) to `out` without a temporary.
void append_json_quoted(std::string& out, std::string_view utf8);
// json_quote(utf8).size(), without writing it.
std::size_t json_quoted_size(std::string_view utf8);

}  // namespace ordanex
