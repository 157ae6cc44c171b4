#pragma once
// Matching file names and texts against the keyword rules.

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// Nothing for an empty text or no hit. The text is read once, whatever the
// number of keywords (KeywordIndex). For the two built-in tables it
// allocates nothing; another table is indexed anew on each call. Pure;
// safe from any thread.
std::optional<KeywordMatch> best_keyword_rule(std::span<const KeywordRule> rules, std::string_view normalized_text,
                                              std::string_view category_id);

// The keywords of a rule table arranged for one pass over a text: at each
// byte only the keywords that begin with that byte and the next are
// compared, and the boundary check runs only on an occurrence that could
// still change the answer. Gives what best_keyword_rule promises. `rules`
// must outlive the index. Immutable once built; safe from any thread.
class KeywordIndex {
 public:
  explicit KeywordIndex(std::span<const KeywordRule> rules);

  std::optional<KeywordMatch> best(std::string_view normalized_text, std::string_view category_id) const;

 private:
  struct Entry {
    std::string_view normalized;
    std::string_view text;
    const KeywordRule* rule;
    std::uint32_t rank;  // place in the order the answer is chosen by
    char32_t first;      // first and last code points, for the boundaries
    char32_t last;
    // The first (up to) eight bytes as a little-endian word, and the mask
    // of the bytes the keyword has: most candidates fail on one compare.
    std::uint64_t head;
    std::uint64_t head_mask;
  };
  static std::size_t pair_key(unsigned char a, unsigned char b) { return (std::size_t{a} << 8) | b; }

  // Keywords ordered by their first two bytes: starts[k] .. starts[k + 1]
  // are those whose first two make key k. Keywords of one byte apart.
  struct Table {
    std::vector<Entry> entries;
    std::vector<std::uint32_t> starts;
    std::bitset<65536> pairs;
    std::vector<Entry> singles;
    std::array<bool, 256> single_bytes{};
    void fill(std::vector<Entry> all);
  };

  // Keywords that begin with a letter or digit never hit right after an
  // ASCII letter, the middle of most words; the others may hit anywhere.
  Table word_start_;
  Table anywhere_;
};

}  // namespace ordanex
