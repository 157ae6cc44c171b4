/*
 * Splits a driver line, one flat JSON object, into CallLine fields. Scanner only finds where each
 * key or value ends. Keys and the cmd value are decoded by parse_argument_value, args keeps its
 * raw text, and unknown keys are skipped. Members are read in order, so for a repeated key the
 * last value wins.
 */
#include "call_line.hpp"

#include "settings/argument_value.hpp"

namespace ordanex::driver {
namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skip_space() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n')) {
      ++pos_;
    }
  }
  bool eat(char c) {
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool at_end() {
    skip_space();
    return pos_ == text_.size();
  }
  // The raw text of the string or value starting here; brackets are
  // counted, strings skipped; nothing is checked beyond that.
  std::optional<std::string_view> value() {
    skip_space();
    const std::size_t start = pos_;
    std::size_t depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      // A string at depth 0 is a whole value, so the value ends at its closing quote.
      if (c == '"') {
        if (!skip_string()) return std::nullopt;
        if (depth == 0) break;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      // A closer at depth 0 belongs to the enclosing object and is left for eat. One that brings
      // depth back to 0 ends the value after itself, so `{"a":[1]}}` yields `{"a":[1]}`.
      if (c == '}' || c == ']') {
        if (depth == 0) break;
        --depth;
        ++pos_;
        if (depth == 0) break;
        continue;
      }
      if (depth == 0 && (c == ',')) break;
      ++pos_;
    }
    // An unclosed bracket or an empty value, such as `"k":,`, gives nullopt.
    if (depth != 0 || pos_ == start) return std::nullopt;
    return text_.substr(start, pos_ - start);
  }

 private:
  bool skip_string() {
    ++pos_;
    while (pos_ < text_.size()) {
      if (text_[pos_] == '\\') {
        // Skips the escaped character so `\"` does not close the string. A trailing backslash
        // steps past the end and the string reports unterminated.
        pos_ += 2;
        continue;
      }
      if (text_[pos_++] == '"') return true;
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<std::string> read_text(std::string_view raw) {
  auto value = parse_argument_value(raw);
  if (!value || value->kind != ArgumentValue::Kind::kString) return std::nullopt;
  return value->text;
}

}  // namespace

std::expected<CallLine, std::string> parse_call_line(std::string_view line) {
  Scanner scan(line);
  if (!scan.eat('{')) return std::unexpected("expected a JSON object");
  CallLine call;
  bool has_cmd = false;
  // `{}` scans fine but then fails with "missing cmd".
  if (!scan.eat('}')) {
    do {
      auto key_raw = scan.value();
      if (!key_raw) return std::unexpected("expected a key");
      auto key = read_text(*key_raw);
      if (!key) return std::unexpected("expected a key");
      if (!scan.eat(':')) return std::unexpected("expected `:`");
      auto raw = scan.value();
      if (!raw) return std::unexpected("malformed value of " + *key);
      if (*key == "cmd") {
        auto cmd = read_text(*raw);
        if (!cmd) return std::unexpected("cmd must be a string");
        call.cmd = std::move(*cmd);
        has_cmd = true;
      } else if (*key == "args") {
        call.args_json = std::string(*raw);
      } else if (*key == "bytes") {
        // Any raw text other than exactly `true` sets it false, including a later repeat.
        call.bytes = *raw == "true";
      }
    } while (scan.eat(','));
    if (!scan.eat('}')) return std::unexpected("expected `,` or `}`");
  }
  // After the closing brace only whitespace may follow.
  if (!scan.at_end()) return std::unexpected("trailing characters");
  if (!has_cmd) return std::unexpected("missing cmd");
  return call;
}

}  // namespace ordanex::driver
