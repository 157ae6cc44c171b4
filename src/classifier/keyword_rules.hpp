#pragma once
// The built-in keyword rules that give a file a subcategory from words in its
// name or in the beginning of its text, in English and Greek.

#include <span>
#include <string_view>

namespace ordanex {

// A keyword as written in the rule, and the form it is searched in: the
// written one passed through normalize_for_matching (they differ only where
// the written one has a final sigma).
struct Keyword {
  std::string_view text;
  std::string_view normalized;
};

// One rule: a hit on any of `keywords` (tried in order, the first hit
// decides) gives the subcategory `label` and adds `weight` to the file's
// confidence, but only for a file whose current category is in `categories`.
struct KeywordRule {
  std::span<const Keyword> keywords;
  std::span<const std::string_view> categories;  // empty: any category
  std::string_view label;
  float weight;
};

// The two tables, in priority order (the earlier of two equal weights wins).
// Constant data; safe from any thread.
std::span<const KeywordRule> filename_keyword_rules();  // 22 rules, matched against a file's name
std::span<const KeywordRule> content_keyword_rules();   // 8 rules, matched against a file's text

}  // namespace ordanex
