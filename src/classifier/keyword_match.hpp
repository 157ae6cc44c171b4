#pragma once
// Matching file names and texts against the keyword rules.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "classifier/keyword_rules.hpp"

namespace ordanex {

// Brings `text` into the form keywords are written in: full Unicode lower
// case (root locale; "İ" becomes "i̇"), then Greek accents, diaereses and the
// final sigma folded away (ά→α, ΐ→ι, ς→σ ...). Other scripts keep their
// accents ("Café" → "café"). Invalid UTF-8 becomes U+FFFD. Pure; safe from
// any thread.
std::string normalize_for_matching(std::string_view text);

// The winning rule and the keyword that hit, as the table writes it.
struct KeywordMatch {
  const KeywordRule* rule;  // never null; points into `rules`
  std::string_view keyword;
};

// The best rule of `rules` for a file of category `category_id` whose name or
// text, already normalised, is `normalized_text`. A rule applies when its
// category list is empty or holds the id; its first keyword with a hit
// decides it. A hit is an occurrence whose letters do not run on into the
// neighbouring letters or digits (a digit may touch a keyword's letter:
// "2023invoice" holds "invoice", "myinvoice" and "invoices" do not; "ε91"
// does not hold "ε9"). The highest weight wins, the earlier rule on a tie.
// Nothing for an empty text or no hit. Allocates nothing; pure.
std::optional<KeywordMatch> best_keyword_rule(std::span<const KeywordRule> rules, std::string_view normalized_text,
                                              std::string_view category_id);

}  // namespace ordanex
