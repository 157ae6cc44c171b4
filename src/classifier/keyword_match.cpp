#include "classifier/keyword_match.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <cstring>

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

// `c` in UTF-8 into `out`; gives the number of bytes.
std::size_t encode_utf8(char32_t c, char (&out)[4]) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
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

// Whether the occurrence of a keyword (edges `first` and `last`) at
// [at, at + length) of `text` keeps to the word boundaries.
bool boundaries_hold(std::string_view text, std::size_t at, std::size_t length, char32_t first, char32_t last) {
  const std::size_t end = at + length;
  const bool before_ok = at == 0 || boundary_holds(first, code_point_before(text, at));
  return before_ok && (end == text.size() || boundary_holds(last, first_code_point(text.substr(end))));
}

// Whether each code point of two bytes in UTF-8 (U+0080 .. U+07FF) is a
// letter or digit.
const std::bitset<0x800>& two_byte_word_chars() {
  static const std::bitset<0x800> table = [] {
    std::bitset<0x800> t;
    for (char32_t c = 0x80; c < 0x800; ++c) t[c] = is_word_char(c);
    return t;
  }();
  return table;
}

// Whether the code point that ends right before `at` is an ASCII letter or
// a letter or digit of two bytes; other cases say no and are left to the
// boundary check.
bool follows_letter(const unsigned char* bytes, std::size_t at) {
  if (at == 0) return false;
  const unsigned char last = bytes[at - 1];
  if (last < 0x80) return is_ascii_letter(last);
  if (at < 2 || (last & 0xC0) != 0x80) return false;
  const unsigned char lead = bytes[at - 2];
  if (lead < 0xC2 || lead > 0xDF) return false;
  return two_byte_word_chars()[((lead & 0x1Fu) << 6) | (last & 0x3Fu)];
}

bool applies_to(const KeywordRule& rule, std::string_view category_id) {
  return rule.categories.empty() || std::ranges::find(rule.categories, category_id) != rule.categories.end();
}

}  // namespace

// Full lower case in the root locale is the simple one for every code point
// but two: U+0130, which becomes "i" and a combining dot, and a capital
// sigma that ends a word, which becomes the final sigma, folded back to σ
// here anyway. So each code point is mapped on its own, with no UTF-16
// round trip and no buffer beyond the result.
std::string normalize_for_matching(std::string_view text) {
  // Written in place: ASCII keeps its length, and a code point rarely grows
  // (U+0130 does, by one byte), so the buffer grows only then.
  std::string out(text.size(), '\0');
  std::size_t written = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A run of ASCII, lower-cased in a loop the compiler vectorises.
    std::size_t run = pos;
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    if (written + (run - pos) > out.size()) out.resize(std::max(out.size() * 2, written + (run - pos)));
    char* to = out.data() + written;
    for (std::size_t i = 0; i < run - pos; ++i) {
      const char c = text[pos + i];
      to[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    written += run - pos;
    pos = run;
    if (pos == text.size()) break;
    const char32_t c = next_code_point(text, pos);
    if (written + 4 > out.size()) out.resize(std::max(out.size() * 2, written + 4));
    if (c == U'\u0130') {
      std::memcpy(out.data() + written, "i\xCC\x87", 3);
      written += 3;
      continue;
    }
    const char32_t lower = fold_greek(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    char encoded[4];
    const std::size_t length = encode_utf8(lower, encoded);
    std::memcpy(out.data() + written, encoded, length);
    written += length;
  }
  out.resize(written);
  return out;
}

KeywordIndex::KeywordIndex(std::span<const KeywordRule> rules) {
  // The answer is the hit of the highest weight, then of the earliest rule,
  // then of the rule's earliest keyword: each keyword's rank in that order.
  std::vector<std::size_t> order(rules.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return rules[a].weight > rules[b].weight; });
  std::uint32_t rank = 0;
  std::vector<Entry> word_start, anywhere;
  for (std::size_t i : order) {
    for (const Keyword& keyword : rules[i].keywords) {
      const std::uint32_t this_rank = rank++;
      if (keyword.normalized.empty()) continue;
      const std::string_view k = keyword.normalized;
      Entry entry{k, keyword.text, &rules[i], this_rank, first_code_point(k), code_point_before(k, k.size()), 0, 0};
      for (std::size_t b = 0; b < std::min<std::size_t>(k.size(), 8); ++b) {
        entry.head |= std::uint64_t{static_cast<unsigned char>(k[b])} << (8 * b);
        entry.head_mask |= std::uint64_t{0xFF} << (8 * b);
      }
      (is_word_char(entry.first) ? word_start : anywhere).push_back(entry);
    }
  }
  word_start_.fill(std::move(word_start));
  anywhere_.fill(std::move(anywhere));
}

void KeywordIndex::Table::fill(std::vector<Entry> all) {
  for (const Entry& entry : all) {
    const auto a = static_cast<unsigned char>(entry.normalized[0]);
    if (entry.normalized.size() == 1) {
      singles.push_back(entry);
      single_bytes[a] = true;
    } else {
      entries.push_back(entry);
    }
  }
  auto key_of = [](const Entry& e) {
    return pair_key(static_cast<unsigned char>(e.normalized[0]), static_cast<unsigned char>(e.normalized[1]));
  };
  if (entries.empty()) return;  // no pair is set, so `starts` is never read
  std::ranges::stable_sort(entries, [&](const Entry& a, const Entry& b) { return key_of(a) < key_of(b); });
  starts.assign(65537, 0);
  for (const Entry& entry : entries) {
    pairs.set(key_of(entry));
    ++starts[key_of(entry) + 1];
  }
  for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
}

std::optional<KeywordMatch> KeywordIndex::best(std::string_view text, std::string_view category_id) const {
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t best_rank = kNone;
  const Entry* best = nullptr;
  // Every occurrence is looked at, overlapping ones too; no occurrence of a
  // valid keyword can begin inside another character.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // The eight bytes from `at` as a little-endian word, zeros past the end.
  auto word_at = [&](std::size_t at) {
    std::uint64_t word = 0;
    if (at + 8 <= n) {
      std::memcpy(&word, bytes + at, 8);
      if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    } else {
      for (std::size_t b = 0; at + b < n; ++b) word |= std::uint64_t{bytes[at + b]} << (8 * b);
    }
    return word;
  };
  auto consider = [&](const Entry& entry, std::size_t at, std::uint64_t word) {
    if (entry.rank >= best_rank) return;  // could not change the answer
    const std::size_t length = entry.normalized.size();
    if (length > n - at) return;
    if ((word & entry.head_mask) != entry.head) return;
    if (length > 8 && std::memcmp(bytes + at + 8, entry.normalized.data() + 8, length - 8) != 0) return;
    if (!applies_to(*entry.rule, category_id)) return;
    if (!boundaries_hold(text, at, entry.normalized.size(), entry.first, entry.last)) return;
    best_rank = entry.rank;
    best = &entry;
  };
  auto look_up = [&](const Table& table, std::size_t at) {
    if (!table.singles.empty() && table.single_bytes[bytes[at]]) {
      const std::uint64_t word = word_at(at);
      for (const Entry& entry : table.singles) consider(entry, at, word);
    }
    if (at + 1 == n) return;
    const std::size_t key = pair_key(bytes[at], bytes[at + 1]);
    if (!table.pairs.test(key)) return;
    const std::uint64_t word = word_at(at);
    for (std::size_t e = table.starts[key]; e < table.starts[key + 1]; ++e) consider(table.entries[e], at, word);
  };
  const bool some_anywhere = !anywhere_.entries.empty() || !anywhere_.singles.empty();
  for (std::size_t at = 0; at < n; ++at) {
    // After a letter a keyword beginning with a letter or digit would run
    // on from it: no boundary, so no hit. Told here for ASCII letters and
    // the letters and digits of two bytes (Latin, Greek, Cyrillic ...).
    if (!follows_letter(bytes, at)) look_up(word_start_, at);
    if (some_anywhere) look_up(anywhere_, at);
  }
  if (best == nullptr) return std::nullopt;
  return KeywordMatch{best->rule, best->text};
}

std::optional<KeywordMatch> best_keyword_rule(std::span<const KeywordRule> rules, std::string_view normalized_text,
                                              std::string_view category_id) {
  if (normalized_text.empty()) return std::nullopt;
  auto same = [&](std::span<const KeywordRule> table) {
    return rules.data() == table.data() && rules.size() == table.size();
  };
  if (same(filename_keyword_rules())) {
    static const KeywordIndex index(filename_keyword_rules());
    return index.best(normalized_text, category_id);
  }
  if (same(content_keyword_rules())) {
    static const KeywordIndex index(content_keyword_rules());
    return index.best(normalized_text, category_id);
  }
  return KeywordIndex(rules).best(normalized_text, category_id);
}

}  // namespace ordanex
