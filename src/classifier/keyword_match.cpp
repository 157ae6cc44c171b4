#include "classifier/keyword_match.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace ordanex {
namespace {

// The Greek fold: every source and target lies in U+0390..U+03CE, two bytes
// each in UTF-8, so the fold rewrites the lower-cased text in place.
char32_t fold_greek(char32_t c) {
  switch (c) {
    case U'\u03AC': return U'\u03B1';
    case U'\u03AD': return U'\u03B5';
    case U'\u03AE': return U'\u03B7';
    case U'\u03AF':
    case U'\u03CA':
    case U'\u0390': return U'\u03B9';
    case U'\u03CC': return U'\u03BF';
    case U'\u03CD':
    case U'\u03CB':
    case U'\u03B0': return U'\u03C5';
    case U'\u03CE': return U'\u03C9';
    case U'\u03C2': return U'\u03C3';
    default: return c;
  }
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool is_letter(char32_t c) { return c < 0x80 ? is_ascii_letter(c) : is_alphabetic(c); }
bool is_word_char(char32_t c) { return c < 0x80 ? is_ascii_letter(c) || is_ascii_digit(c) : is_alphanumeric(c); }

char32_t first_code_point(std::string_view text) {
  std::size_t pos = 0;
  return next_code_point(text, pos);
}

// The code point that ends at byte `end`; U+FFFD when the bytes before `end`
// do not end a valid sequence.
char32_t code_point_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  char32_t c = next_code_point(text, pos);
  return pos == end ? c : U'\uFFFD';
}

// A keyword may sit against a non-word character, or against a digit where
// the keyword has a letter; never a letter against a letter or a digit
// against a word character.
bool boundary_holds(char32_t keyword_edge, char32_t neighbour) {
  if (!is_word_char(keyword_edge) || !is_word_char(neighbour)) return true;
  return is_ascii_digit(neighbour) && is_letter(keyword_edge);
}

bool has_hit(std::string_view text, std::string_view keyword) {
  const char32_t first = first_code_point(keyword);
  const char32_t last = code_point_before(keyword, keyword.size());
  for (std::size_t at = text.find(keyword); at != std::string_view::npos; at = text.find(keyword, at + 1)) {
    // Restarting one byte on lets occurrences overlap; no occurrence of a
    // valid keyword can begin inside another character.
    const std::size_t end = at + keyword.size();
    const bool before_ok = at == 0 || boundary_holds(first, code_point_before(text, at));
    const bool after_ok = end == text.size() || boundary_holds(last, first_code_point(text.substr(end)));
    if (before_ok && after_ok) return true;
  }
  return false;
}

bool applies_to(const KeywordRule& rule, std::string_view category_id) {
  return rule.categories.empty() || std::ranges::find(rule.categories, category_id) != rule.categories.end();
}

}  // namespace

std::string normalize_for_matching(std::string_view text) {
  std::string out = to_lower(text);
  std::size_t pos = 0;
  while (pos < out.size()) {
    if (static_cast<unsigned char>(out[pos]) < 0x80) {  // ASCII has nothing to fold
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const char32_t c = next_code_point(out, pos);
    const char32_t folded = fold_greek(c);
    if (folded != c) {
      out[start] = static_cast<char>(0xC0 | (folded >> 6));
      out[start + 1] = static_cast<char>(0x80 | (folded & 0x3F));
    }
  }
  return out;
}

std::optional<KeywordMatch> best_keyword_rule(std::span<const KeywordRule> rules, std::string_view normalized_text,
                                              std::string_view category_id) {
  std::optional<KeywordMatch> best;
  if (normalized_text.empty()) return best;
  for (const KeywordRule& rule : rules) {
    if (!applies_to(rule, category_id)) continue;
    if (best && !(rule.weight > best->rule->weight)) continue;  // could not win even with a hit
    for (const Keyword& keyword : rule.keywords) {
      if (keyword.normalized.empty()) continue;
      if (has_hit(normalized_text, keyword.normalized)) {
        best = KeywordMatch{&rule, keyword.text};
        break;
      }
    }
  }
  return best;
}

}  // namespace ordanex
