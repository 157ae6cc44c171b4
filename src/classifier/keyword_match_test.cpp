#include "classifier/keyword_match.hpp"

#include <gtest/gtest.h>

#include <set>

#include "classifier/categories.hpp"

namespace ordanex {
namespace {

TEST(KeywordRules, TablesHoldTheirRulesInNormalisedForm) {
  ASSERT_EQ(filename_keyword_rules().size(), 22u);
  ASSERT_EQ(content_keyword_rules().size(), 8u);
  EXPECT_EQ(filename_keyword_rules()[19].keywords.size(), 41u);  // Installers
  EXPECT_EQ(content_keyword_rules()[0].keywords.size(), 29u);    // Invoices
  for (auto rules : {filename_keyword_rules(), content_keyword_rules()}) {
    for (const KeywordRule& rule : rules) {
      EXPECT_FALSE(rule.keywords.empty()) << rule.label;
      for (std::string_view id : rule.categories) EXPECT_EQ(category_def(id).id, id) << rule.label;
      std::set<std::string_view> seen;
      for (const Keyword& keyword : rule.keywords) {
        EXPECT_EQ(normalize_for_matching(keyword.text), keyword.normalized) << keyword.text;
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

struct MatchCase {
  const char* name;
  const char* text;  // before normalisation
  const char* category;
  const char* label;  // nullptr: no rule
  const char* keyword;
};

void check(std::span<const KeywordRule> rules, const MatchCase& c) {
  auto match = best_keyword_rule(rules, normalize_for_matching(c.text), c.category);
  if (c.label == nullptr) {
    EXPECT_FALSE(match.has_value()) << c.name << ": got " << match->rule->label << " / " << match->keyword;
    return;
  }
  ASSERT_TRUE(match.has_value()) << c.name;
  EXPECT_EQ(match->rule->label, c.label) << c.name;
  EXPECT_EQ(match->keyword, c.keyword) << c.name;
}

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

TEST(BestKeywordRule, EdgesOfPunctuationAndEmptyCategoryLists) {
  static constexpr Keyword kKeywords[] = {{"", ""}, {"#tag", "#tag"}};
  const KeywordRule rules[] = {{kKeywords, {}, "Any", 0.1f}};
  // No category list: every category. The empty keyword is skipped, and a
  // keyword that starts with punctuation may follow a letter.
  auto match = best_keyword_rule(rules, "x#tag", "other");
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->keyword, "#tag");
  EXPECT_FALSE(best_keyword_rule(rules, "x#tags", "other").has_value());
}

}  // namespace
}  // namespace ordanex
