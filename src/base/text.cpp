/*
 * UTF-8 text helpers on ICU: decoding and encoding code points, validity checks, case mapping,
 * Unicode character classes, trimming and shortening. next_code_point is the shared decoder; it
 * reads each malformed sequence as U+FFFD, so the loops built on it always advance. Case mapping
 * takes an ASCII fast path, and otherwise round-trips through UTF-16 for ICU's string functions,
 * falling back to a lossy copy on failure. The ASCII scans test eight bytes at a time by copying
 * them into a 64-bit word.
 */
#include "base/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ordanex {
namespace {

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = next_code_point(text, pos);
    // Code points above U+FFFF become a surrogate pair of two units.
    if (c <= 0xFFFF) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

std::string from_utf16(const char16_t* data, int32_t length) {
  std::string out;
  // One byte per unit is a lower bound that ASCII-only text fills exactly; longer characters grow
  // the string.
  out.reserve(static_cast<std::size_t>(length));
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U16_NEXT(data, i, length, c);
    append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

using CaseFn = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::string map_case(std::string_view text, CaseFn fn) {
  bool ascii = true;
  for (unsigned char c : text) ascii &= c < 0x80;
  if (ascii) {  // fast path: the common case of plain file names
    std::string out(text);
    for (char& c : out) {
      // The direction is chosen by comparing function pointers; any other function returns the
      // ASCII text unchanged.
      if (fn == u_strToLower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (fn == u_strToUpper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  std::u16string src = to_utf16(text);
  // Sized with room for case mappings that lengthen text, such as ß uppercasing to SS; the
  // overflow retry below covers any longer result.
  std::vector<char16_t> dst(src.size() * 3 + 4);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = fn(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                 reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &status);
  // On overflow ICU returns the needed length in n, and the second call uses exactly that size.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    dst.resize(static_cast<std::size_t>(n));
    status = U_ZERO_ERROR;
    n = fn(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
           reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &status);
  }
  // On any other failure the input comes back unmapped, with malformed bytes replaced.
  if (U_FAILURE(status)) return decode_utf8_lossy(text);
  return from_utf16(dst.data(), n);
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  UChar32 c;
  int32_t i = static_cast<int32_t>(pos);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  pos = static_cast<std::size_t>(i);
  // U8_NEXT yields a negative value for a malformed sequence and still advances i past it.
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// Worked example: U+00E9 is below 0x800, so it takes two bytes: 0xC0|(0xE9>>6) = 0xC3 and
// 0x80|(0xE9&0x3F) = 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_ascii(std::string_view bytes) {
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    // If any of the eight high bits is set, some byte in the word is 0x80 or above.
    if ((word & 0x8080808080808080u) != 0) return false;
  }
  for (; at < bytes.size(); ++at) {
    if (static_cast<unsigned char>(bytes[at]) >= 0x80) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view bytes) {
  // Skips the leading ASCII, the usual case, eight bytes at a time; a
  // character starts where it ends.
  std::size_t ascii = 0;
  for (; ascii + 8 <= bytes.size(); ascii += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + ascii, 8);
    if ((word & 0x8080808080808080u) != 0) break;
  }
  bytes.remove_prefix(ascii);
  int32_t i = 0;
  const auto n = static_cast<int32_t>(bytes.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), i, n, c);
    // Any malformed or truncated sequence ends the check.
    if (c < 0) return false;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  // Valid input is copied unchanged; otherwise each malformed sequence becomes U+FFFD.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) append_utf8(out, next_code_point(bytes, pos));
  return out;
}

// Each malformed sequence counts as one, matching how next_code_point steps.
std::size_t code_point_count(std::string_view text) {
  std::size_t pos = 0, count = 0;
  while (pos < text.size()) {
    next_code_point(text, pos);
    ++count;
  }
  return count;
}

std::string to_lower(std::string_view text) { return map_case(text, u_strToLower); }
std::string to_upper(std::string_view text) { return map_case(text, u_strToUpper); }

// When both texts are ASCII, only A-Z are folded, byte by byte, and ranges::equal also requires
// equal lengths. Otherwise both texts are fully lowercased.
bool same_but_case(std::string_view one, std::string_view other) {
  if (is_ascii(one) && is_ascii(other)) {
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return std::ranges::equal(one, other, [&](unsigned char a, unsigned char b) { return lower(a) == lower(b); });
  }
  return to_lower(one) == to_lower(other);
}

// ICU's White_Space property includes U+00A0 and U+3000 as well as the blank and the tab.
bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_numeric(char32_t c) {
  auto type = u_charType(static_cast<UChar32>(c));
  // Counts decimal digits, letter numbers such as Roman numerals, and other numbers such as
  // superscripts.
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}
bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    // Decoding into a copy of pos leaves pos at the first code point that is not white space.
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;  // step back to the lead byte of the last code point
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t p = start;
    char32_t c = next_code_point(text, p);
    // If decoding from start does not end exactly at end, the tail is not one well-formed code
    // point, and trimming stops.
    if (p != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }
bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string shorten_for_message(std::string_view text, std::size_t max_chars) {
  if (text.size() <= max_chars) return std::string(text);  // never more characters than bytes
  std::size_t pos = 0;
  // Steps over max_chars code points; pos is then the byte length of that prefix.
  for (std::size_t count = 0; count < max_chars && pos < text.size(); ++count) next_code_point(text, pos);
  // With max_chars 4, "ééé" is 6 bytes and fails the byte test, but its three code points end the
  // text, so it comes back unchanged with no ellipsis.
  if (pos >= text.size()) return std::string(text);
  std::string out(text.substr(0, pos));
  // Appends U+2026, the ellipsis, so the result can be one character longer than max_chars.
  out += "\u2026";
  return out;
}

}  // namespace ordanex
