#include "base/json_writer.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/float_text.hpp"
#include "base/utf8_sequence.hpp"

namespace ordanex {
namespace {

// The scan below reads eight bytes as one word, the first byte lowest.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The high bit of each byte of `x` that is zero. A borrow can mark bytes
// above a zero byte too, so only the lowest mark is sure.
constexpr std::uint64_t zero_bytes(std::uint64_t x) { return (x - kOnes) & ~x & kHighBits; }

// Marks the bytes a JSON string cannot hold as they are (below 0x20, `"`,
// `\`) and the bytes of non-ASCII text (0x80 and above). The lowest mark
// is always the first such byte; none is set when there is no such byte.
constexpr std::uint64_t attention_bytes(std::uint64_t x) {
  const std::uint64_t control = (x - kOnes * 0x20) & ~x & kHighBits;
  return (x & kHighBits) | control | zero_bytes(x ^ (kOnes * '"')) | zero_bytes(x ^ (kOnes * '\\'));
}

// The offset of the first byte at or after `i` that needs attention, or
// text.size() when there is none; looks at eight bytes at a time.
std::size_t clean_run_end(std::string_view text, std::size_t i) {
  const char* const data = text.data();
  const std::size_t size = text.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor has the instructions; the
  // rest goes on eight at a time below. A signed "less than 0x20" also
  // catches the bytes from 0x80 on.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i marked = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                        _mm_cmplt_epi8(bytes, space));
    if (const int marks = _mm_movemask_epi8(marked))
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(marks)));
  }
#endif
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    if (const std::uint64_t marks = attention_bytes(word)) return i + std::countr_zero(marks) / 8;
  }
  if (i == size) return size;
  if (size >= 8) {
    // The last eight bytes, shifted so that the unchecked ones come first;
    // the zero bytes shifted in on top are left out of the marks.
    std::uint64_t word;
    std::memcpy(&word, data + size - 8, 8);
    const std::size_t checked = 8 - (size - i);
    word >>= 8 * checked;
    const std::uint64_t marks = attention_bytes(word) & (~std::uint64_t{0} >> (8 * checked));
    return marks != 0 ? i + std::countr_zero(marks) / 8 : size;
  }
  for (; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) return i;
  }
  return size;
}

// Appends what `write(at)` puts at `at`, at most `max` bytes; `write`
// returns the end of what it put. One capacity check and no call into the
// string's own code when there is room.
template <typename Write>
void append_at_most(std::string& out, std::size_t max, Write write) {
  const std::size_t size = out.size();
  out.resize_and_overwrite(
      size + max, [&](char* data, std::size_t) { return static_cast<std::size_t>(write(data + size) - data); });
}

// Bytes a fixed key's text is copied in, when it is no longer: all of them
// lie inside JsonKey's storage.
constexpr std::size_t kKeyCopy = 32;
static_assert(kKeyCopy <= JsonKey::kMaxSize + 3);

char* copy(char* at, std::string_view text) {
  if (text.empty()) return at;  // its data() may be null
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

}  // namespace

void append_json_quoted(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const char* const data = utf8.data();
  const std::size_t size = utf8.size();
  std::size_t i = clean_run_end(utf8, 0);
  if (i == size) {
    // Nothing to escape, the common case: one copy.
    append_at_most(out, size + 2, [&](char* at) {
      *at++ = '"';
      at = copy(at, utf8);
      *at++ = '"';
      return at;
    });
    return;
  }
  out.push_back('"');
  std::size_t copied = 0;  // bytes before this are in `out`
  for (; i < size; i = clean_run_end(utf8, i)) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c >= 0x80) {
      // Valid non-ASCII text joins the run that is copied as it is.
      const Utf8Step step = utf8_step(utf8.substr(i));
      if (!step.valid) {
        out.append(data + copied, i - copied);
        out += kReplacement;
        copied = i + step.length;
      }
      i += step.length;
      continue;
    }
    out.append(data + copied, i - copied);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
    copied = ++i;
  }
  out.append(data + copied, size - copied);
  out.push_back('"');
}

std::size_t json_quoted_size(std::string_view utf8) {
  std::size_t quoted = utf8.size() + 2;
  for (std::size_t i = clean_run_end(utf8, 0); i < utf8.size(); i = clean_run_end(utf8, i)) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x80) {
      const Utf8Step step = utf8_step(utf8.substr(i));
      if (!step.valid) quoted = quoted + 3 - step.length;
      i += step.length;
      continue;
    }
    const bool named = c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    quoted += named ? 1 : 5;
    ++i;
  }
  return quoted;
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
  if (depth() == 0) return;
  if (has_members_) out_.push_back(',');
  has_members_ = true;
  if (style_ == Style::kPretty) newline_and_indent(depth());
}

JsonWriter& JsonWriter::open(char bracket) {
  separate();
  out_.push_back(bracket);
  outer_has_members_.push_back(has_members_);
  has_members_ = false;
  return *this;
}

JsonWriter& JsonWriter::begin_object() { return open('{'); }
JsonWriter& JsonWriter::begin_array() { return open('['); }

JsonWriter& JsonWriter::close(char bracket) {
  const bool had_members = depth() > 0 && has_members_;
  if (depth() > 0) {
    has_members_ = outer_has_members_.back() != 0;
    outer_has_members_.pop_back();
  }
  if (style_ == Style::kPretty && had_members) newline_and_indent(depth());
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

JsonWriter& JsonWriter::key(const JsonKey& name) {
  if (style_ == Style::kCompact && depth() > 0 && !after_key_) {
    // What separate() would write, joined to the key in one copy.
    const std::string_view text = has_members_ ? name.with_comma() : name.quoted();
    if (out_.capacity() - out_.size() >= kKeyCopy && text.size() <= kKeyCopy) {
      // A copy of fixed length (within the key's storage) is a few moves
      // rather than a call; only the key's own bytes are kept.
      append_at_most(out_, kKeyCopy, [&](char* at) {
        std::memcpy(at, text.data(), kKeyCopy);
        return at + text.size();
      });
    } else {
      append_at_most(out_, text.size(), [&](char* at) { return copy(at, text); });
    }
    has_members_ = true;
  } else {
    separate();
    out_ += name.quoted();
    if (style_ == Style::kPretty) out_.push_back(' ');
  }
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
  separate();
  append_at_most(out_, 20, [&](char* at) { return std::to_chars(at, at + 20, v).ptr; });
  return *this;
}

JsonWriter& JsonWriter::i64(std::int64_t v) {
  separate();
  append_at_most(out_, 20, [&](char* at) { return std::to_chars(at, at + 20, v).ptr; });
  return *this;
}

JsonWriter& JsonWriter::f32(float v) {
  separate();
  append_f32(out_, v);
  return *this;
}

JsonWriter& JsonWriter::f64(double v) {
  separate();
  append_f64(out_, v);
  return *this;
}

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
