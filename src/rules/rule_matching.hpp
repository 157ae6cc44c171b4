#pragma once
// How user rules and learned rules change a file's classification.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classifier/classification.hpp"
#include "rules/custom_rule.hpp"
#include "rules/learned_rule.hpp"
#include "scanner/scanned_file.hpp"

namespace ordanex {

// The user rules of one analysis, prepared once: only the enabled ones,
// highest priority first (equal priorities keep list order), patterns
// lower-cased with the full Unicode mapping. Immutable after construction,
// so any number of threads may match against one set at once.
class UserRuleSet {
 public:
  explicit UserRuleSet(const std::vector<CustomRule>& rules);

  // The first rule in that order that matches `file`, or null. Both sides
  // are compared lower-cased:
  //  - filenameContains / pathContains: the name / full path contains the pattern;
  //  - extensionIs: the pattern without its leading dots equals the extension
  //    (so "." matches files without one);
  //  - contentContains: there is a content text and it contains the pattern.
  // An empty pattern is contained in every text. The pointer stays valid
  // while the set lives.
  const CustomRule* first_match(const ScannedFile& file, const std::optional<std::string>& content) const;

  bool empty() const { return rules_.empty(); }
  // Whether some enabled rule looks at the content text, so the caller
  // reads it only then.
  bool needs_content() const { return needs_content_; }

 private:
  struct Prepared {
    CustomRule rule;
    std::string pattern;  // lower-cased; for extensionIs also without leading dots
  };
  std::vector<Prepared> rules_;
  bool needs_content_ = false;
};

// Gives the file the rule's verdict: its category (through category_def),
// its subcategory (or none), confidence 0.95, the single reason
// `Custom rule "name"` and its sensitive mark. MIME and mismatch stay.
void apply_user_rule(Classification& classification, const CustomRule& rule);

// The learned rules of one analysis, prepared once (folder names
// lower-cased). Immutable; shareable between threads.
class LearnedRuleSet {
 public:
  explicit LearnedRuleSet(std::vector<LearnedRule> rules);

  // The rule with the most hits among those whose extension equals the
  // file's exactly and whose folder name is absent or equals, lower-cased,
  // the lower-cased name of the file's parent folder; the earlier rule on
  // equal hits. Null when none applies.
  const LearnedRule* best_match(const ScannedFile& file) const;

  bool empty() const { return rules_.empty(); }

 private:
  std::vector<LearnedRule> rules_;
  std::vector<std::optional<std::string>> lower_folders_;
};

// Sets the rule's category (through category_def), raises the confidence
// to at least 0.85 and appends "Learned from previous correction (.ext, N
// hits)". Subcategory, sensitive mark, MIME and mismatch stay.
void apply_learned_rule(Classification& classification, const LearnedRule& rule);

}  // namespace ordanex
