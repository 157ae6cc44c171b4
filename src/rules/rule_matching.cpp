/*
 * Prepares a file analysis's user rules and learned rules once and matches each file against them.
 * UserRuleSet keeps only enabled rules, sorted by priority, and tries them in order. LowerTexts
 * lower-cases the name, extension, path or content only when a rule first reaches it, and at most
 * once per call. LearnedRuleSet lower-cases rule folder names up front, so best_match only
 * lower-cases the file's own folder name. The two apply functions then write the chosen rule into
 * a Classification: a user rule replaces the verdict, while a learned rule sets the category and
 * adds a reason.
 */
#include "rules/rule_matching.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "base/text.hpp"
#include "classifier/categories.hpp"

namespace ordanex {
namespace {

// The lower-cased texts of one file, each made only when a rule needs it.
class LowerTexts {
 public:
  // Holds references to the file and the content, so it must not outlive them; first_match keeps
  // it local to one call.
  LowerTexts(const ScannedFile& file, const std::optional<std::string>& content) : file_(file), content_(content) {}

  const std::string& name() {
    return once(name_, [&] { return to_lower(file_.name); });
  }
  const std::string& extension() {
    return once(extension_, [&] { return to_lower(file_.extension); });
  }
  const std::string& path() {
    return once(path_, [&] { return to_lower(file_.path); });
  }
  // A separate flag is needed here because absent content leaves lower_content_ empty, and an
  // empty slot could not tell "not done yet" from "nothing to lower-case".
  const std::optional<std::string>& content() {
    if (!content_done_) {
      if (content_) lower_content_ = to_lower(*content_);
      content_done_ = true;
    }
    return lower_content_;
  }

 private:
  template <typename F>
  static const std::string& once(std::optional<std::string>& slot, F&& make) {
    // An empty slot means "not computed yet", since the three string texts always produce a value.
    if (!slot) slot = make();
    return *slot;
  }

  const ScannedFile& file_;
  const std::optional<std::string>& content_;
  std::optional<std::string> name_, extension_, path_, lower_content_;
  bool content_done_ = false;
};

// Last component of the parent folder, lower-cased; none without a parent,
// at the root, or when the name is not valid UTF-8.
std::optional<std::string> lower_folder_name(const std::filesystem::path& path) {
  // "/home/u/invoices/a.pdf" gives "invoices"; "a.pdf" has no parent; "/a.pdf" has parent "/",
  // whose filename is empty, so it also gives none.
  if (!path.has_parent_path()) return std::nullopt;
  const std::string name = path.parent_path().filename().string();
  if (name.empty() || !is_valid_utf8(name)) return std::nullopt;
  return to_lower(name);
}

}  // namespace

UserRuleSet::UserRuleSet(const std::vector<CustomRule>& rules) {
  for (const CustomRule& rule : rules) {
    // Disabled rules are dropped here, so they can never match or set needs_content_.
    if (!rule.enabled) continue;
    std::string pattern = to_lower(rule.pattern);
    // For "..PDF", find_first_not_of returns 2, leaving "pdf". For ".", it returns npos, so the
    // whole pattern is erased and "" matches only an empty extension.
    if (rule.match_kind == MatchKind::kExtensionIs) pattern.erase(0, pattern.find_first_not_of('.'));
    if (rule.match_kind == MatchKind::kContentContains) needs_content_ = true;
    rules_.push_back(Prepared{rule, std::move(pattern)});
  }
  // Sorts in descending priority, and the stable sort keeps list order on ties: priorities 5 and
  // 10 are tried as 10 first, then 5.
  std::ranges::stable_sort(rules_, std::ranges::greater{}, [](const Prepared& p) { return p.rule.priority; });
}

const CustomRule* UserRuleSet::first_match(const ScannedFile& file, const std::optional<std::string>& content) const {
  LowerTexts texts(file, content);
  for (const Prepared& p : rules_) {
    bool matched = false;
    switch (p.rule.match_kind) {
      case MatchKind::kFilenameContains: matched = texts.name().find(p.pattern) != std::string::npos; break;
      case MatchKind::kExtensionIs: matched = texts.extension() == p.pattern; break;
      case MatchKind::kPathContains: matched = texts.path().find(p.pattern) != std::string::npos; break;
      case MatchKind::kContentContains: {
        const auto& text = texts.content();
        // Without content no content rule matches, even with an empty pattern.
        matched = text && text->find(p.pattern) != std::string::npos;
        break;
      }
    }
    if (matched) return &p.rule;
  }
  return nullptr;
}

void apply_user_rule(Classification& classification, const CustomRule& rule) {
  classification.category_id = std::string(category_def(rule.category_id).id);
  classification.subcategory = rule.subcategory;
  // The reason list is replaced, not appended to, so earlier reasons are lost.
  classification.confidence = 0.95f;
  classification.reasons = {fmt::format("Custom rule \"{}\"", rule.name)};
  classification.is_sensitive = rule.sensitive;
}

LearnedRuleSet::LearnedRuleSet(std::vector<LearnedRule> rules) : rules_(std::move(rules)) {
  lower_folders_.reserve(rules_.size());
  for (const LearnedRule& rule : rules_) {
    // An empty folder name stays present as "", and lower_folder_name never returns "", so such a
    // rule never matches.
    lower_folders_.push_back(rule.parent_folder ? std::optional(to_lower(*rule.parent_folder)) : std::nullopt);
  }
}

const LearnedRule* LearnedRuleSet::best_match(const ScannedFile& file) const {
  const LearnedRule* best = nullptr;
  // The outer optional marks whether the name was computed, and the inner one whether the file has
  // a usable folder name. It is only computed when a rule with a folder gets this far.
  std::optional<std::optional<std::string>> folder;  // computed on the first candidate by extension
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const LearnedRule& rule = rules_[i];
    // This is a case-sensitive comparison: a rule for "PDF" does not match extension "pdf".
    if (rule.extension != file.extension) continue;
    if (lower_folders_[i]) {
      if (!folder) folder = lower_folder_name(file.path);
      if (!*folder || **folder != *lower_folders_[i]) continue;
    }
    // The comparison is strict, so on equal hits the earlier rule stays best.
    if (best == nullptr || rule.hits > best->hits) best = &rule;
  }
  return best;
}

void apply_learned_rule(Classification& classification, const LearnedRule& rule) {
  classification.category_id = std::string(category_def(rule.category_id).id);
  // With 0.4 the confidence becomes 0.85; with 0.9 it stays 0.9.
  classification.confidence = std::max(classification.confidence, 0.85f);
  classification.reasons.push_back(
      fmt::format("Learned from previous correction (.{}, {} hits)", rule.extension, rule.hits));
}

}  // namespace ordanex
