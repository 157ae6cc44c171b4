/*
 * Tests rule matching through case tables. Each case builds a fresh rule set, runs one file
 * through it and checks the winner's name or category, or that nothing matched. Separate tests
 * apply one rule to a filled-in Classification and compare the whole result, showing which fields
 * change and which stay.
 */
#include "rules/rule_matching.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace ordanex {
namespace {

// Takes the extension separately from the path, so a case can give one that differs from the
// name's ending: "" for Makefile, "pdf" for Report.PDF.pdf.
ScannedFile file_at(std::string path, std::string extension) {
  ScannedFile file;
  file.path = path;
  file.name = std::filesystem::path(path).filename().string();
  file.extension = std::move(extension);
  return file;
}

// The id and name are the same text, so a match can be identified by name. The category is always
// "documents".
CustomRule rule(std::string name, MatchKind kind, std::string pattern, std::int32_t priority = 0, bool enabled = true) {
  return CustomRule{.id = name,
                    .name = name,
                    .enabled = enabled,
                    .match_kind = kind,
                    .pattern = std::move(pattern),
                    .category_id = "documents",
                    .priority = priority};
}

using enum MatchKind;

TEST(UserRuleSet, PrecedenceAndMatchingTable) {
  // The name ends in ".PDF.pdf" while the extension is "pdf", so a rule for "pdf.pdf" finds no
  // equal extension.
  const ScannedFile report = file_at("/home/u/Invoices/2024/Report.PDF.pdf", "pdf");
  const ScannedFile bare = file_at("/home/u/Makefile", "");
  // Upper-case Greek letters, so the content case only passes if lower-casing maps more than
  // ASCII.
  const std::optional<std::string> content = "Total ΣΎΝΟΛΟ due";
  struct Case {
    const char* name;
    std::vector<CustomRule> rules;
    // A reference is enough here because report and bare outlive the table.
    const ScannedFile& file;
    std::optional<std::string> content;
    const char* winner;  // null: no rule matches
  };
  // In the last case both empty patterns match bare, and priority 0 sorts before -1. In the dot
  // cases "." becomes "", which equals bare's empty extension but not "pdf".
  const Case cases[] = {
      {"higher priority decides",
       {rule("low", kFilenameContains, "report", 5), rule("high", kPathContains, "2024", 10)},
       report,
       std::nullopt,
       "high"},
      {"equal priority keeps list order",
       {rule("first", kFilenameContains, "rep"), rule("second", kFilenameContains, "port")},
       report,
       std::nullopt,
       "first"},
      {"a disabled rule never matches",
       {rule("off", kFilenameContains, "report", 99, false), rule("on", kExtensionIs, "pdf")},
       report,
       std::nullopt,
       "on"},
      {"extension pattern loses its leading dots", {rule("dots", kExtensionIs, "..PDF")}, report, std::nullopt, "dots"},
      {"extension is whole-text equality", {rule("double", kExtensionIs, "pdf.pdf")}, report, std::nullopt, nullptr},
      {"a single dot matches no extension", {rule("dot", kExtensionIs, ".")}, bare, std::nullopt, "dot"},
      {"a single dot needs no extension", {rule("dot", kExtensionIs, ".")}, report, std::nullopt, nullptr},
      {"path in any letter case", {rule("path", kPathContains, "INVOICES/2024")}, report, std::nullopt, "path"},
      {"content lower-cased on both sides", {rule("greek", kContentContains, "σύνολο")}, report, content, "greek"},
      {"no content, no content match", {rule("greek", kContentContains, "total")}, report, std::nullopt, nullptr},
      {"empty pattern is in every text", {rule("empty", kFilenameContains, "")}, bare, std::nullopt, "empty"},
      {"negative priorities come last",
       {rule("neg", kFilenameContains, "", -1), rule("zero", kFilenameContains, "")},
       bare,
       std::nullopt,
       "zero"},
  };
  for (const Case& c : cases) {
    // A fresh set is built per case, so one case's rules never reach another.
    const UserRuleSet set(c.rules);
    const CustomRule* got = set.first_match(c.file, c.content);
    if (c.winner == nullptr) {
      EXPECT_EQ(got, nullptr) << c.name;
    } else {
      // ASSERT ends the test before got is dereferenced, so a null result stops the remaining
      // cases.
      ASSERT_NE(got, nullptr) << c.name;
      // The winner is compared by name because got points at the set's own copy of the rule.
      EXPECT_EQ(got->name, c.winner) << c.name;
    }
  }
}

TEST(UserRuleSet, AppliedRuleReplacesTheVerdict) {
  // Every field starts with a value, so the expected result shows which fields the rule overwrites
  // and which survive.
  Classification c{.reasons = {"built-in"},
                   .subcategory = "Invoices",
                   .detected_mime = "application/pdf",
                   .extension_mismatch = "zip",
                   .category_id = "pdf",
                   .confidence = 0.5f};
  CustomRule r = rule("Taxes", kFilenameContains, "x");
  // The expected "other" is what category_def returns for this unknown id.
  r.category_id = "not-a-category";
  r.sensitive = true;
  apply_user_rule(c, r);
  // The subcategory becomes none because the helper leaves the rule's subcategory unset; MIME and
  // mismatch are kept.
  EXPECT_EQ(c, (Classification{.reasons = {"Custom rule \"Taxes\""},
                               .subcategory = std::nullopt,
                               .detected_mime = "application/pdf",
                               .extension_mismatch = "zip",
                               .category_id = "other",
                               .confidence = 0.95f,
                               .is_sensitive = true}));
}

TEST(LearnedRuleSet, MostHitsWinsEarlierOnTies) {
  const ScannedFile invoice = file_at("/home/u/invoices/a.pdf", "pdf");
  struct Case {
    const char* name;
    std::vector<LearnedRule> rules;
    const ScannedFile& file;
    const char* winner;  // category id, or null
  };
  // The parent of "/a.pdf" is "/", so this file has no folder name.
  const ScannedFile at_root = file_at("/a.pdf", "pdf");
  // In the first case "Invoices" matches the folder "invoices", but 5 hits beat 2. In the second,
  // "INVOICES" also matches, and the tie goes to the earlier rule.
  const Case cases[] = {
      {"more hits win",
       {{"pdf", "Invoices", "documents", 2}, {"pdf", std::nullopt, "archives", 5}},
       invoice,
       "archives"},
      {"equal hits keep the earlier",
       {{"pdf", "INVOICES", "documents", 5}, {"pdf", std::nullopt, "archives", 5}},
       invoice,
       "documents"},
      {"folder must match", {{"pdf", "Receipts", "documents", 9}}, invoice, nullptr},
      {"extension must match exactly", {{"PDF", std::nullopt, "documents", 9}}, invoice, nullptr},
      {"a file at the root has no folder name", {{"pdf", "", "documents", 1}}, at_root, nullptr},
      {"no folder in the rule fits any file", {{"pdf", std::nullopt, "documents", 1}}, at_root, "documents"},
  };
  for (const Case& c : cases) {
    const LearnedRuleSet set(c.rules);
    const LearnedRule* got = set.best_match(c.file);
    if (c.winner == nullptr) {
      EXPECT_EQ(got, nullptr) << c.name;
    } else {
      ASSERT_NE(got, nullptr) << c.name;
      EXPECT_EQ(got->category_id, c.winner) << c.name;
    }
  }
}

TEST(LearnedRuleSet, AppliedRuleRaisesConfidenceAndAddsAReason) {
  Classification low{.reasons = {"a"}, .subcategory = "S", .category_id = "pdf", .confidence = 0.4f};
  apply_learned_rule(low, {"pdf", "x", "documents", 5});
  EXPECT_EQ(low, (Classification{.reasons = {"a", "Learned from previous correction (.pdf, 5 hits)"},
                                 .subcategory = "S",
                                 .category_id = "documents",
                                 .confidence = 0.85f}));
  // This rule already exceeds 0.85, so max keeps 0.9.
  Classification high{.category_id = "pdf", .confidence = 0.9f};
  apply_learned_rule(high, {"pdf", "x", "documents", 1});
  EXPECT_EQ(high.confidence, 0.9f);
}

}  // namespace
}  // namespace ordanex
