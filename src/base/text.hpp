#pragma once
// Unicode text helpers over UTF-8 strings. Case mapping and character
// properties come from ICU with the root locale, so results never depend on
// the user's locale. Invalid UTF-8 input never throws: it is read as U+FFFD.

#include <string>
#include <string_view>

namespace ordanex {

// Whether every byte is below 0x80 (ASCII text is valid UTF-8 as it stands).
bool is_ascii(std::string_view bytes);
// Runs of ASCII are checked eight bytes at a time, the rest through ICU.
bool is_valid_utf8(std::string_view bytes);
// Replaces every invalid sequence with U+FFFD (one per maximal invalid subpart).
std::string decode_utf8_lossy(std::string_view bytes);

// Full Unicode case mapping ("ẞ" -> "ß", "İ" -> "i̇", "ß" upper -> "SS").
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// Whether the two texts are alike but for the case of their letters, as a
// disk that finds names whatever their case takes two names (to_lower).
bool same_but_case(std::string_view one, std::string_view other);

// Removes leading and trailing characters with the White_Space property.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
bool is_blank(std::string_view text);

bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);  // General category Nd, Nl or No
bool is_alphanumeric(char32_t c);

// Decodes the code point at `pos`, advancing `pos`; invalid input gives U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);
// Number of code points (invalid bytes count as one each).
std::size_t code_point_count(std::string_view text);

// The longest value an error text quotes whole, in characters.
inline constexpr std::size_t kMaxQuotedChars = 300;
// `text` as an error text quotes it: unchanged up to `max_chars`
// characters, else its first `max_chars` characters and "…", so a huge
// value in a damaged file cannot make a huge message. Cut at a character
// boundary; invalid bytes count as one character each and are kept. Pure.
std::string shorten_for_message(std::string_view text, std::size_t max_chars = kMaxQuotedChars);

}  // namespace ordanex
