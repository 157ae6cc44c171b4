// The lexical layer of JsonReader: white space, literals, numbers, strings,
// containers and the typed scalar reads.
#include "base/json_reader.hpp"

#include <charconv>
#include <system_error>

#include "base/text.hpp"
#include "base/utf8_sequence.hpp"

namespace ordanex {
namespace {

// Open containers allowed over the whole document, skipped values included; depth_ then ranges
// over 1 to 127 as an index into first_.
constexpr std::size_t kMaxDepth = 127;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

JsonReader::JsonReader(std::string_view text) : text_(text) {}

// Only the four RFC white-space bytes are skipped, so a byte-order mark stops here and later fails
// as "expected value".
void JsonReader::skip_white_space() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

SourceError JsonReader::error_at(std::size_t end_offset, std::string_view description) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end_offset; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return SourceError::json(std::string(description), line, end_offset - line_start);
}

// Adds one so the column includes the byte under the cursor, clamped at the end so an error found
// at EOF stays within the text.
SourceError JsonReader::peek_error(std::string_view description) const {
  return error_at(std::min(pos_ + 1, text_.size()), description);
}

SourceError JsonReader::error(std::string_view description) const { return error_at(pos_, description); }

// Decides the kind from the first byte alone and consumes nothing, so "nul" still reports kNull
// and the literal itself is checked when it is read.
JsonResult<JsonKind> JsonReader::peek() {
  skip_white_space();
  if (pos_ == text_.size()) return std::unexpected(error_at(pos_, "EOF while parsing a value"));
  switch (text_[pos_]) {
    case 'n': return JsonKind::kNull;
    case 't':
    case 'f': return JsonKind::kBoolean;
    case '"': return JsonKind::kString;
    case '[': return JsonKind::kArray;
    case '{': return JsonKind::kObject;
    default:
      if (text_[pos_] == '-' || is_digit(text_[pos_])) return JsonKind::kNumber;
      return std::unexpected(peek_error("expected value"));
  }
}

// Compares the literal byte by byte: running out of text gives the EOF error, and a wrong byte
// gives "expected ident" with that byte included.
JsonStatus JsonReader::expect_literal(std::string_view word) {
  for (char c : word) {
    if (pos_ == text_.size()) return std::unexpected(error_at(pos_, "EOF while parsing a value"));
    if (text_[pos_] != c) return std::unexpected(peek_error("expected ident"));
    ++pos_;
  }
  return {};
}

// Checks the number grammar without converting it. The caller must leave pos_ on a '-' or a digit,
// as after peek() reported kNumber, because the first byte is read unchecked. For "-0.5e3",
// negative is true, integer is false and text spans all six bytes.
JsonResult<JsonReader::Number> JsonReader::scan_number() {
  Number n;
  const std::size_t start = pos_;
  const auto digits = [&]() -> JsonStatus {
    if (pos_ == text_.size() || !is_digit(text_[pos_])) return std::unexpected(peek_error("invalid number"));
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return {};
  };
  if (text_[pos_] == '-') {
    n.negative = true;
    ++pos_;
  }
  // A leading zero may not be followed by another digit: "0" and "0.5" pass, "012" fails at the
  // '1'.
  if (pos_ < text_.size() && text_[pos_] == '0') {
    ++pos_;
    if (pos_ < text_.size() && is_digit(text_[pos_])) return std::unexpected(peek_error("invalid number"));
  } else if (auto ok = digits(); !ok) {
    return std::unexpected(ok.error());
  }
  // A fraction or an exponent clears the flag, so "8.0" and "1e3" count as non-integers even when
  // their value is whole.
  n.integer = true;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    n.integer = false;
    if (auto ok = digits(); !ok) return std::unexpected(ok.error());
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    n.integer = false;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (auto ok = digits(); !ok) return std::unexpected(ok.error());
  }
  n.text = text_.substr(start, pos_ - start);
  return n;
}

// Reads exactly four hex digits of either case into 0 to 0xFFFF, failing "invalid escape" with the
// offending byte included.
JsonResult<std::uint32_t> JsonReader::scan_hex4() {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ == text_.size()) return std::unexpected(error_at(pos_, "EOF while parsing a string"));
    const char c = text_[pos_];
    std::uint32_t digit;
    if (is_digit(c)) {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::unexpected(peek_error("invalid escape"));
    }
    value = value * 16 + digit;
    ++pos_;
  }
  return value;
}

// Returns a view into text_ while the string holds no escape. At the first backslash it copies the
// prefix into scratch_ and from then on appends every run there. A view into scratch_ lasts only
// until the next string read reuses it.
JsonResult<std::string_view> JsonReader::scan_string() {
  ++pos_;  // the opening quote
  const std::size_t start = pos_;
  bool escaped = false;  // once true, the text so far lives in scratch_
  while (true) {
    // The plain stretch up to the next byte that needs attention.
    const std::size_t run = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      // Stops at a quote, a backslash or a raw control byte below 0x20; the bytes after the loop
      // decide which case it was.
      if (c == '"' || c == '\\' || c < 0x20) break;
      // A multi-byte sequence is checked as a whole, and an invalid one fails with its first byte
      // included in the column.
      if (c >= 0x80) {
        const Utf8Step step = utf8_step(text_.substr(pos_));
        if (!step.valid) return std::unexpected(peek_error("invalid unicode code point"));
        pos_ += step.length;
      } else {
        ++pos_;
      }
    }
    // Until the first escape, runs are not copied at all, because start and pos_ still delimit the
    // whole text.
    if (escaped) scratch_.append(text_, run, pos_ - run);
    if (pos_ == text_.size()) return std::unexpected(error_at(pos_, "EOF while parsing a string"));

    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      if (!escaped) return text_.substr(start, pos_ - 1 - start);
      return std::string_view(scratch_);
    }
    if (c != '\\') {
      return std::unexpected(peek_error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (!escaped) {
      escaped = true;
      // The text before the first backslash, which the plain runs never copied.
      scratch_.assign(text_, start, pos_ - start);
    }
    ++pos_;
    if (pos_ == text_.size()) return std::unexpected(error_at(pos_, "EOF while parsing a string"));
    const char e = text_[pos_];
    ++pos_;
    switch (e) {
      case '"': scratch_.push_back('"'); break;
      case '\\': scratch_.push_back('\\'); break;
      case '/': scratch_.push_back('/'); break;
      case 'b': scratch_.push_back('\b'); break;
      case 'f': scratch_.push_back('\f'); break;
      case 'n': scratch_.push_back('\n'); break;
      case 'r': scratch_.push_back('\r'); break;
      case 't': scratch_.push_back('\t'); break;
      case 'u': {
        auto unit = scan_hex4();
        if (!unit) return std::unexpected(unit.error());
        std::uint32_t cp = *unit;
        // A low surrogate may only follow a high one; alone it fails at the position just past its
        // four digits.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return std::unexpected(error("lone trailing surrogate in hex escape"));
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (text_.substr(pos_, 2) != "\\u") return std::unexpected(error("lone leading surrogate in hex escape"));
          pos_ += 2;
          auto low = scan_hex4();
          if (!low) return std::unexpected(low.error());
          if (*low < 0xDC00 || *low > 0xDFFF) {
            return std::unexpected(error("lone leading surrogate in hex escape"));
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(scratch_, cp);
        break;
      }
      // Steps back onto the escape letter so that peek_error's column includes it.
      default: --pos_; return std::unexpected(peek_error("invalid escape"));
    }
  }
}

// Checks the limit before consuming the bracket, so the error's column includes that bracket. The
// new level starts with its first-member flag set.
JsonStatus JsonReader::enter_container() {
  if (depth_ >= kMaxDepth) return std::unexpected(peek_error("recursion limit exceeded"));
  ++pos_;
  ++depth_;
  first_[depth_] = true;
  return {};
}

// peek() skips the white space first, and invalid_type quotes the other value when it is a scalar.
JsonStatus JsonReader::begin_object(std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != JsonKind::kObject) return std::unexpected(invalid_type(expected));
  return enter_container();
}

JsonStatus JsonReader::begin_array(std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != JsonKind::kArray) return std::unexpected(invalid_type(expected));
  return enter_container();
}

// An error, or the nullopt for a closing brace, passes through unchanged; the colon is consumed
// only after an actual key.
JsonResult<std::optional<std::string_view>> JsonReader::next_key() {
  auto key = next_key_name();
  if (!key || !*key) return key;
  if (auto ok = object_colon(); !ok) return std::unexpected(ok.error());
  return key;
}

JsonResult<std::optional<std::string_view>> JsonReader::next_key_name() {
  skip_white_space();
  if (pos_ == text_.size()) return std::unexpected(error_at(pos_, "EOF while parsing an object"));
  // The closing brace ends this level, so depth_ drops and the parent's first_ flag is in force
  // again.
  if (text_[pos_] == '}') {
    ++pos_;
    --depth_;
    return std::nullopt;
  }
  if (first_[depth_]) {
    first_[depth_] = false;
  } else {
    if (text_[pos_] != ',') return std::unexpected(peek_error("expected `,` or `}`"));
    ++pos_;
    skip_white_space();
    if (pos_ == text_.size()) return std::unexpected(error_at(pos_, "EOF while parsing a value"));
    // Rejects a comma directly before the brace, as in {"a":1,}.
    if (text_[pos_] == '}') return std::unexpected(peek_error("trailing comma"));
  }
  if (text_[pos_] != '"') return std::unexpected(peek_error("key must be a string"));
  auto key = scan_string();
  if (!key) return std::unexpected(key.error());
  return *key;
}

JsonStatus JsonReader::object_colon() {
  skip_white_space();
  if (pos_ == text_.size()) return std::unexpected(error_at(pos_, "EOF while parsing an object"));
  if (text_[pos_] != ':') return std::unexpected(peek_error("expected `:`"));
  ++pos_;
  return {};
}

// Handles the separators only; the element itself is left for the caller to read.
JsonResult<bool> JsonReader::next_element() {
  skip_white_space();
  if (pos_ == text_.size()) return std::unexpected(error_at(pos_, "EOF while parsing a list"));
  if (text_[pos_] == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  // The first element needs no comma, and "[,1]" then fails when the caller reads ',' as a value.
  if (first_[depth_]) {
    first_[depth_] = false;
    return true;
  }
  if (text_[pos_] != ',') return std::unexpected(peek_error("expected `,` or `]`"));
  ++pos_;
  skip_white_space();
  if (pos_ == text_.size()) return std::unexpected(error_at(pos_, "EOF while parsing a value"));
  if (text_[pos_] == ']') return std::unexpected(peek_error("trailing comma"));
  return true;
}

// Nested skipping goes through the same enter_container and depth_, so skipped values count toward
// the 127-level limit.
JsonStatus JsonReader::skip_value() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case JsonKind::kNull: return expect_literal("null");
    // peek() guarantees the byte here is 't' or 'f'.
    case JsonKind::kBoolean: return expect_literal(text_[pos_] == 't' ? "true" : "false");
    case JsonKind::kNumber: {
      auto number = scan_number();
      if (!number) return std::unexpected(number.error());
      return {};
    }
    case JsonKind::kString: {
      auto s = scan_string();
      if (!s) return std::unexpected(s.error());
      return {};
    }
    case JsonKind::kArray: {
      if (auto ok = enter_container(); !ok) return ok;
      while (true) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto ok = skip_value(); !ok) return ok;
      }
    }
    case JsonKind::kObject: {
      if (auto ok = enter_container(); !ok) return ok;
      while (true) {
        auto key = next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return {};
        if (auto ok = skip_value(); !ok) return ok;
      }
    }
  }
  return {};
}

// Only white space may follow the document's value; any other byte fails with that byte included
// in the column.
JsonStatus JsonReader::finish() {
  skip_white_space();
  if (pos_ != text_.size()) return std::unexpected(peek_error("trailing characters"));
  return {};
}

}  // namespace ordanex
