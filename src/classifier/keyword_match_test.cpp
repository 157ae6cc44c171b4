/*
 * Tests the Greek-folding lower case and the keyword matcher, both by hand-written cases and
 * against simple reference versions. The reference normaliser lower-cases the whole text with
 * `to_lower` and then folds Greek. The reference matcher runs a `find` loop per keyword over the
 * whole text. Generated texts are built from a fixed-seed xorshift generator, so every run checks
 * the same inputs and a failure can be reproduced. Every check feeds text through
 * `normalize_for_matching` first, or uses text that is already normalised, since the matcher
 * compares normalised bytes only.
 */
#include "classifier/keyword_match.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "classifier/categories.hpp"

namespace ordanex {
namespace {

// The index compares only `keyword.normalized`, so each stored form must equal what
// `normalize_for_matching` makes of the keyword's text, or that keyword could never hit a
// normalised name.
TEST(KeywordRules, TablesHoldTheirRulesInNormalisedForm) {
  ASSERT_EQ(filename_keyword_rules().size(), 22u);
  ASSERT_EQ(content_keyword_rules().size(), 8u);
  EXPECT_EQ(filename_keyword_rules()[19].keywords.size(), 41u);  // Installers
  EXPECT_EQ(content_keyword_rules()[0].keywords.size(), 29u);    // Invoices
  for (auto rules : {filename_keyword_rules(), content_keyword_rules()}) {
    for (const KeywordRule& rule : rules) {
      EXPECT_FALSE(rule.keywords.empty()) << rule.label;
      // Holds only when looking the id up through `category_def` gives back a definition with that
      // same id.
      for (std::string_view id : rule.categories) EXPECT_EQ(category_def(id).id, id) << rule.label;
      std::set<std::string_view> seen;
      for (const Keyword& keyword : rule.keywords) {
        EXPECT_EQ(normalize_for_matching(keyword.text), keyword.normalized) << keyword.text;
        // `insert(...).second` is false when the text was already in the set, which flags a
        // keyword repeated within one rule.
        EXPECT_TRUE(seen.insert(keyword.text).second) << "repeated: " << keyword.text;
      }
    }
  }
}

TEST(NormalizeForMatching, LowerCasesFullyAndFoldsGreek) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case kCases[] = {
      {"ΤΙΜΟΛΌΓΙΟ", "τιμολογιο"},
      {"Αποδείξεις", "αποδειξεισ"},  // final sigma folded
      {"ΑΠΟΔΕΊΞΕΙΣ", "αποδειξεισ"},  // a capital sigma at the end as well
      {"ΐΰϊϋ", "ιυιυ"},
      {"άέήίόύώ", "αεηιουω"},
      {"IMG_1234.JPG", "img_1234.jpg"},
      {"Café", "café"},    // Latin accents stay
      {"İ", "i\xCC\x87"},  // full mapping: i and a combining dot
      {"ẞ", "ß"},
      {"", ""},
      {"bad\xFF", "bad\xEF\xBF\xBD"},  // invalid UTF-8 becomes U+FFFD
  };
  for (const Case& c : kCases) EXPECT_EQ(normalize_for_matching(c.input), c.expected) << c.input;
}

// The normalisation as it was first written: the whole text through the
// full lower-casing, then the Greek fold.
std::string reference_normalize(std::string_view text) {
  // Lower-cases the whole text at once, so context such as a sigma ending a word is seen; the
  // per-code-point switch that follows folds the same pairs as `fold_greek`.
  std::string lower = to_lower(text);
  std::string out;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    char32_t c = next_code_point(lower, pos);
    switch (c) {
      case U'\u03AC': c = U'\u03B1'; break;
      case U'\u03AD': c = U'\u03B5'; break;
      case U'\u03AE': c = U'\u03B7'; break;
      case U'\u03AF':
      case U'\u03CA':
      case U'\u0390': c = U'\u03B9'; break;
      case U'\u03CC': c = U'\u03BF'; break;
      case U'\u03CD':
      case U'\u03CB':
      case U'\u03B0': c = U'\u03C5'; break;
      case U'\u03CE': c = U'\u03C9'; break;
      case U'\u03C2': c = U'\u03C3'; break;
      default: break;
    }
    append_utf8(out, c);
  }
  return out;
}

// Every code point, in runs of letters and after letters (where a capital
// sigma becomes a final one), and texts with invalid bytes.
TEST(NormalizeForMatching, AgreesWithTheFullLowerCaseOfEveryCodePoint) {
  // Every 64th code point is followed by "Σ ", so a capital sigma comes after letters and
  // non-letters alike. For example, c = 0x3C0 (π, 15 × 64) gives "πΣ ", where full lower case
  // yields ς, which the fold then turns into σ.
  std::string run;
  int runs = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no valid UTF-8 encoding of their own, so they are skipped.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    append_utf8(run, c);
    if (c % 64 == 0) run += "Σ ";
    // A run is flushed every 512 code points. The four blocks of 512 inside D800..DFFF never reach
    // a flush, so runs = 0x110000 / 512 − 4 = 2176 − 4 = 2172, which the check below requires to
    // exceed 2000.
    if (c % 512 == 511 || c == 0x10FFFF) {
      ASSERT_EQ(normalize_for_matching(run), reference_normalize(run))
          << "code points up to U+" << std::hex << static_cast<std::uint32_t>(c);
      run.clear();
      ++runs;
    }
  }
  EXPECT_GT(runs, 2000);
  // "a\xFF\xFE" "b" is split so that the b is not read as part of the hex escape. "\xCE" and
  // "x\xE2\x82" end partway through a character.
  const char* kTexts[] = {"ΟΔΟΣ ΟΔΟΣ.", "ΣΑΣ", "İstanbul İ", "a\xFF\xFE" "b", "\xCE", "x\xE2\x82", "ΆΈΉΊΌΎΏ ΪΫ"};
  for (const char* text : kTexts) EXPECT_EQ(normalize_for_matching(text), reference_normalize(text)) << text;
}

struct MatchCase {
  const char* name;
  const char* text;  // before normalisation
  const char* category;
  const char* label;  // nullptr: no rule
  const char* keyword;
};

// A null `label` means no rule may match. Otherwise both the rule's label and the keyword text, as
// the table writes it, must agree.
void check(std::span<const KeywordRule> rules, const MatchCase& c) {
  auto match = best_keyword_rule(rules, normalize_for_matching(c.text), c.category);
  if (c.label == nullptr) {
    // gtest builds the message only when the expectation fails, which is when `match` does hold a
    // value, so the dereference is reached only then.
    EXPECT_FALSE(match.has_value()) << c.name << ": got " << match->rule->label << " / " << match->keyword;
    return;
  }
  // ASSERT stops here when there is no match, so the dereferences below always have a value.
  ASSERT_TRUE(match.has_value()) << c.name;
  EXPECT_EQ(match->rule->label, c.label) << c.name;
  EXPECT_EQ(match->keyword, c.keyword) << c.name;
}

// Each case names the rule of the matcher it exercises. For example, in "invoices2023" the
// occurrence of "invoice" is followed by the letter s and fails its boundary, so the rule's later
// keyword "invoices" decides, and its last letter may touch the digit 2.
TEST(BestKeywordRule, FilenameRules) {
  const MatchCase kCases[] = {
      {"keyword then digits", "invoice_2023.pdf", "pdf", "Invoices", "invoice"},
      {"digits may touch a letter edge", "2023invoice.pdf", "pdf", "Invoices", "invoice"},
      {"a letter may not", "myinvoice.pdf", "pdf", nullptr, nullptr},
      {"next keyword after a failed boundary", "invoices2023.pdf", "pdf", "Invoices", "invoices"},
      {"category not listed", "invoice.mp4", "videos", nullptr, nullptr},
      {"equal weights: earlier rule", "invoice_contract.pdf", "pdf", "Invoices", "invoice"},
      {"equal weights, reversed text", "contract_invoice.pdf", "pdf", "Invoices", "invoice"},
      {"higher weight wins", "screenshot_photo.png", "images", "Screenshots", "screenshot"},
      {"higher weight wins though later", "report_screenshot.png", "images", "Screenshots", "screenshot"},
      {"keyword order in the rule", "movie_4k.mkv", "videos", "Movies", "movie"},
      {"digit edge touching nothing", "ε9.pdf", "pdf", "Finance", "ε9"},
      {"digit edge touching a digit", "ε91.pdf", "pdf", nullptr, nullptr},
      {"digit edge touching a letter", "x264a.mkv", "videos", nullptr, nullptr},
      {"letter edge of 1080p touching a digit", "film.1080p2.mkv", "videos", "Movies", "1080p"},
      {"greek with accents", "αποδείξεις.pdf", "pdf", "Invoices", "αποδειξεις"},
      {"greek capitals", "ΤΙΜΟΛΌΓΙΟ 12.pdf", "pdf", "Invoices", "τιμολογιο"},
      {"greek letter against a latin letter", "aτιμολογιο.pdf", "pdf", nullptr, nullptr},
      {"punctuation at the end skips its boundary", "inv-77.pdf", "pdf", "Invoices", "inv-"},
      {"punctuation keyword inside a word", "xinv-77.pdf", "pdf", nullptr, nullptr},
      {"letter edge of img_ against a letter", "abcimg_001.jpg", "images", nullptr, nullptr},
      {"blank inside a keyword", "delivery note 3.pdf", "pdf", "Invoices", "delivery note"},
      {"overlapping occurrences", "cvcv cv.pdf", "pdf", "Resumes", "cv"},
      {"a later occurrence passes", "myreport report.xlsx", "spreadsheets", "Reports", "report"},
      {"upper case name", "INVOICE.PDF", "pdf", "Invoices", "invoice"},
      {"empty text", "", "pdf", nullptr, nullptr},
      {"no hit", "holiday.pdf", "pdf", nullptr, nullptr},
  };
  for (const MatchCase& c : kCases) check(filename_keyword_rules(), c);
}

TEST(BestKeywordRule, ContentRules) {
  const MatchCase kCases[] = {
      {"phrase in text", "Please find the Invoice Number: 12", "pdf", "Invoices", "invoice number"},
      {"colon keyword", "ABSTRACT: we study", "documents", "Research", "abstract:"},
      {"host name keyword", "see https://doi.org/10.1000/1", "pdf", "Research", "doi.org/"},
      {"greek phrase", "Ιδιωτικό Συμφωνητικό μίσθωσης", "pdf", "Contracts", "ιδιωτικο συμφωνητικο"},
      {"weight beats order", "methodology and invoice number", "pdf", "Invoices", "invoice number"},
      {"not for spreadsheets", "curriculum vitae", "spreadsheets", nullptr, nullptr},
      {"letter after the phrase", "user manuals", "pdf", nullptr, nullptr},
  };
  for (const MatchCase& c : kCases) check(content_keyword_rules(), c);
}

// Covers a rule with an empty category list and an empty keyword. The constructor skips the empty
// keyword, though it still takes a rank.
TEST(BestKeywordRule, EdgesOfPunctuationAndEmptyCategoryLists) {
  static constexpr Keyword kKeywords[] = {{"", ""}, {"#tag", "#tag"}};
  const KeywordRule rules[] = {{kKeywords, {}, "Any", 0.1f}};
  // No category list: every category. The empty keyword is skipped, and a
  // keyword that starts with punctuation may follow a letter.
  auto match = best_keyword_rule(rules, "x#tag", "other");
  // '#' is not a word character, so "#tag" goes to the `anywhere_` table and is looked up even
  // right after the letter x; its last letter g meets the end of the text.
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->keyword, "#tag");
  // Here g runs on into s, letter against letter, so the one occurrence fails and nothing matches.
  EXPECT_FALSE(best_keyword_rule(rules, "x#tags", "other").has_value());
}

// The matcher as it was first written, one search per keyword over the
// whole text: the reference the one-pass index must agree with.
namespace reference {

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_letter(char32_t c) { return c < 0x80 ? is_ascii_letter(c) : is_alphabetic(c); }
bool is_word_char(char32_t c) { return c < 0x80 ? is_ascii_letter(c) || is_ascii_digit(c) : is_alphanumeric(c); }

char32_t first_code_point(std::string_view text) {
  std::size_t pos = 0;
  return next_code_point(text, pos);
}

// Walks back over at most three continuation bytes. It returns U+FFFD unless decoding from that
// start ends exactly at `end`.
char32_t code_point_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  char32_t c = next_code_point(text, pos);
  return pos == end ? c : U'\uFFFD';
}

bool boundary_holds(char32_t keyword_edge, char32_t neighbour) {
  if (!is_word_char(keyword_edge) || !is_word_char(neighbour)) return true;
  return is_ascii_digit(neighbour) && is_letter(keyword_edge);
}

// Restarting `find` at at + 1 visits overlapping occurrences too. In "cvcv cv" the occurrences of
// "cv" at 0 and 2 each touch a letter, and only the one at 5 has a blank before it and the text's
// end after it.
bool has_hit(std::string_view text, std::string_view keyword) {
  const char32_t first = first_code_point(keyword);
  const char32_t last = code_point_before(keyword, keyword.size());
  for (std::size_t at = text.find(keyword); at != std::string_view::npos; at = text.find(keyword, at + 1)) {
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

// Rules are taken in table order. A rule is tried only when it is strictly heavier than the
// current best, so on equal weight the earlier rule stays. Within a rule, the first keyword with a
// hit decides it.
std::optional<KeywordMatch> best_keyword_rule(std::span<const KeywordRule> rules, std::string_view text,
                                              std::string_view category_id) {
  std::optional<KeywordMatch> best;
  if (text.empty()) return best;
  for (const KeywordRule& rule : rules) {
    if (!applies_to(rule, category_id)) continue;
    if (best && !(rule.weight > best->rule->weight)) continue;
    for (const Keyword& keyword : rule.keywords) {
      if (keyword.normalized.empty()) continue;
      if (has_hit(text, keyword.normalized)) {
        best = KeywordMatch{&rule, keyword.text};
        break;
      }
    }
  }
  return best;
}

}  // namespace reference

// Label and keyword as one string, so a mismatch prints both sides readably.
std::string describe(const std::optional<KeywordMatch>& match) {
  if (!match) return "no rule";
  return std::string(match->rule->label) + " / " + std::string(match->keyword);
}

// Texts put together from keywords, pieces of keywords and neighbours of
// every kind: letters and digits of several scripts, punctuation, blanks,
// a combining mark and an invalid byte, so keywords overlap, touch, run
// into each other and sit at both edges of the text.
std::vector<std::string> generated_texts(std::span<const std::span<const KeywordRule>> tables, int count) {
  std::vector<std::string> pieces = {"a", "z", "7", "0",    "ε",  "α", "é", " ",         "-", "_",    ".",
                                     "#", ":", "/", "\xFF", "日", "σ", "9", "i\xCC\x87", "ß", "\xCE", "2023"};
  for (auto rules : tables) {
    for (const KeywordRule& rule : rules) {
      for (const Keyword& keyword : rule.keywords) {
        const std::string k(keyword.normalized);
        pieces.push_back(k);
        // Dropping the last byte can cut a multi-byte character, and dropping the first gives a
        // keyword's tail. These make near-misses and invalid sequences at piece joins.
        if (k.size() > 2) {
          pieces.push_back(k.substr(0, k.size() - 1));  // may end inside a character
          pieces.push_back(k.substr(1));
        }
      }
    }
  }
  // xorshift with shifts 13, 7 and 17 over a fixed seed; the state is never zero after seeding, so
  // it keeps changing.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&](std::uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % bound;
  };
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    std::string text;
    // Each text has one to six pieces, so keywords meet each other and both edges of the text.
    const auto parts = 1 + next(6);
    for (std::uint64_t p = 0; p < parts; ++p) text += pieces[next(pieces.size())];
    texts.push_back(std::move(text));
  }
  return texts;
}

TEST(BestKeywordRule, AgreesWithOneSearchPerKeyword) {
  const std::span<const KeywordRule> tables[] = {filename_keyword_rules(), content_keyword_rules()};
  // Besides every listed category, two more ids are added, so rules with and without category
  // lists are both tried against ids they do and do not name.
  std::set<std::string_view> categories = {"other", "no such category"};
  for (auto rules : tables) {
    for (const KeywordRule& rule : rules) categories.insert(rule.categories.begin(), rule.categories.end());
  }
  int hits = 0;
  for (const std::string& text : generated_texts(tables, 3'000)) {
    for (auto rules : tables) {
      for (std::string_view category : categories) {
        const auto expected = reference::best_keyword_rule(rules, text, category);
        const auto got = best_keyword_rule(rules, text, category);
        ASSERT_EQ(describe(got), describe(expected)) << "text \"" << text << "\", category " << category;
        if (got) {
          // Two rules may share a label, so the pointers are compared as well to prove the very
          // same rule won.
          ASSERT_EQ(got->rule, expected->rule);
          ++hits;
        }
      }
    }
  }
  // Guards against a generator that produces texts which almost never hit, which would make the
  // agreement check empty.
  EXPECT_GT(hits, 1'000) << "the texts hardly ever hit a rule";
}

// A table of its own: keywords of one byte, keywords inside keywords, a
// keyword in two rules, equal weights, and rules for every category.
TEST(BestKeywordRule, AgreesWithOneSearchPerKeywordOnAnyTable) {
  // "ab" sits in two rules, `kLong` serves two rules of different weight and category, and "Long"
  // and "Digits" tie at 0.2, so rank order, ties and category filters are all tested.
  static constexpr Keyword kShort[] = {{"a", "a"}, {"ab", "ab"}, {"#", "#"}, {"-a", "-a"}, {".σ", ".σ"}};
  static constexpr Keyword kLong[] = {{"abab", "abab"}, {"b a", "b a"}, {"ab", "ab"}, {"σσ", "σσ"}};
  static constexpr Keyword kDigits[] = {{"7", "7"}, {"a7", "a7"}, {"", ""}};
  static constexpr std::string_view kDocs[] = {"documents"};
  const KeywordRule rules[] = {
      {kShort, {}, "Short", 0.1f},
      {kLong, kDocs, "Long", 0.2f},
      {kDigits, {}, "Digits", 0.2f},
      {kLong, {}, "Long anywhere", 0.1f},
  };
  const std::span<const KeywordRule> tables[] = {rules};
  // Built once and queried directly, which skips the fresh index `best_keyword_rule` builds for a
  // table that is not built-in.
  const KeywordIndex index(rules);
  for (const std::string& text : generated_texts(tables, 5'000)) {
    for (std::string_view category : {"documents", "other"}) {
      ASSERT_EQ(describe(index.best(text, category)), describe(reference::best_keyword_rule(rules, text, category)))
          << "text \"" << text << "\", category " << category;
    }
  }
  // For "other", "Long" does not apply, and no keyword of "Digits" occurs in the text. "Short" and
  // "Long anywhere" tie at 0.1, so the earlier "Short" wins. Its "a" is followed by b, so the
  // first hit is "ab".
  EXPECT_EQ(describe(best_keyword_rule(rules, "x ab", "other")), "Short / ab");
}

}  // namespace
}  // namespace ordanex
