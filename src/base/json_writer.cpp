#include "base/json_writer.hpp"

#include <charconv>

#include "base/float_text.hpp"
#include "base/utf8_sequence.hpp"

namespace ordanex {

void append_json_quoted(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  out.push_back('"');
  std::size_t i = 0;
  while (i < utf8.size()) {
    // Copy runs of bytes that need no attention in one append.
    std::size_t run = i;
    while (run < utf8.size()) {
      const auto c = static_cast<unsigned char>(utf8[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(utf8, i, run - i);
    i = run;
    if (i == utf8.size()) break;

    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x80) {
      const Utf8Step step = utf8_step(utf8.substr(i));
      if (step.valid) {
        out.append(utf8, i, step.length);
      } else {
        out += kReplacement;
      }
      i += step.length;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    ++i;
  }
  out.push_back('"');
}

std::string json_quote(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  append_json_quoted(out, utf8);
  return out;
}

JsonWriter::JsonWriter(std::string& out, Style style, int base_indent)
    : out_(out), style_(style), base_indent_(base_indent > 0 ? static_cast<std::size_t>(base_indent) : 0) {}

void JsonWriter::newline_and_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(2 * (base_indent_ + depth), ' ');
}

void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;
  if (has_members_.back()) out_.push_back(',');
  has_members_.back() = true;
  if (style_ == Style::kPretty) newline_and_indent(has_members_.size());
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_.push_back('{');
  has_members_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_.push_back('[');
  has_members_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  const bool had_members = !has_members_.empty() && has_members_.back();
  if (!has_members_.empty()) has_members_.pop_back();
  if (style_ == Style::kPretty && had_members) newline_and_indent(has_members_.size());
  out_.push_back(bracket);
  return *this;
}

JsonWriter& JsonWriter::end_object() { return close('}'); }
JsonWriter& JsonWriter::end_array() { return close(']'); }

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  append_json_quoted(out_, name);
  out_ += style_ == Style::kPretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view utf8) {
  separate();
  append_json_quoted(out_, utf8);
  return *this;
}

JsonWriter& JsonWriter::null() { return raw_value("null"); }
JsonWriter& JsonWriter::boolean(bool v) { return raw_value(v ? "true" : "false"); }

JsonWriter& JsonWriter::u64(std::uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return raw_value(std::string_view(buf, res.ptr - buf));
}

JsonWriter& JsonWriter::i64(std::int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return raw_value(std::string_view(buf, res.ptr - buf));
}

JsonWriter& JsonWriter::f32(float v) { return raw_value(format_f32(v)); }
JsonWriter& JsonWriter::f64(double v) { return raw_value(format_f64(v)); }

JsonWriter& JsonWriter::optional_string(const std::optional<std::string>& v) { return v ? string(*v) : null(); }

JsonWriter& JsonWriter::string_list(const std::vector<std::string>& v) {
  begin_array();
  for (const auto& s : v) string(s);
  return end_array();
}

JsonWriter& JsonWriter::raw_value(std::string_view json) {
  separate();
  out_ += json;
  return *this;
}

}  // namespace ordanex
