/*
 * Keeps the user's custom rules in one JSON file in the configuration folder and reads it afresh
 * on every call. load_with_state separates two cases: a missing file is an empty, readable list,
 * while a file that exists but yields no list is marked unreadable. Upsert and delete take the
 * store lock, load the list, change it in memory and rewrite the whole file atomically through
 * save_custom_rules. Before that rewrite, upsert moves an unreadable file aside so its rules are
 * not erased. save_custom_rules takes no lock itself.
 */
#include "rules/custom_rules_store.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "base/uuid.hpp"
#include "classifier/categories.hpp"
#include "fs/atomic_write.hpp"
#include "fs/store_lock.hpp"
#include "rules/custom_rules_json.hpp"
#include "rules/store_file.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kFileName = "custom_rules.json";
constexpr std::string_view kLogTarget = "quorvane_lib::features::custom_rules";

struct LoadedRules {
  std::vector<CustomRule> rules;
  bool unreadable = false;  // the file exists but gave no list
};

// There are three outcomes. No file gives an empty list with unreadable false. Text that could not
// be read, or text the JSON reader rejects, gives an empty list with unreadable true.
LoadedRules load_with_state(const std::filesystem::path& path, FileSystem& fs) {
  auto stored = rules_detail::read_store_text(path, fs);
  if (!stored.exists) return {};
  if (!stored.text) return {.rules = {}, .unreadable = true};
  auto rules = rule_store_from_json(*stored.text);
  if (!rules) return {.rules = {}, .unreadable = true};
  return {.rules = std::move(*rules), .unreadable = false};
}

// Compares the id exactly with each defined category, so case matters: "documents" passes while
// "Documents" fails.
bool is_known_category(std::string_view id) {
  return std::ranges::any_of(all_categories(), [&](const CategoryDef& def) { return def.id == id; });
}

}  // namespace

std::vector<CustomRule> load_custom_rules(const std::filesystem::path& config_dir, FileSystem& fs) {
  return load_with_state(config_dir / kFileName, fs).rules;
}

Status save_custom_rules(const std::filesystem::path& config_dir, const std::vector<CustomRule>& rules,
                         FileSystem& fs) {
  return write_file_atomic(config_dir / kFileName, rule_store_to_json(rules), fs);
}

Result<CustomRule> upsert_custom_rule(const std::filesystem::path& config_dir, CustomRule rule, FileSystem& fs) {
  if (is_blank(rule.pattern)) return fail(invalid_input("Rule pattern cannot be empty"));
  if (!is_known_category(rule.category_id)) return fail(invalid_input("Unknown category: " + rule.category_id));

  const std::filesystem::path path = config_dir / kFileName;
  // The lock lives until return and covers load, change and write together. Without it, two
  // upserts could load the same list, and the second write would drop the first one's rule.
  const StoreLock lock = lock_store(path, fs);
  LoadedRules loaded = load_with_state(path, fs);
  // Both "" and "  " count as blank, and each gets a fresh id.
  if (is_blank(rule.id)) {
    rule.id = new_uuid_v4();
    loaded.rules.push_back(rule);
  } else {
    // Stops at the first match, so when ids are duplicated only the earliest rule is replaced.
    auto found = std::ranges::find(loaded.rules, rule.id, &CustomRule::id);
    if (found == loaded.rules.end()) return fail(invalid_input("Rule not found"));
    *found = rule;
  }
  // This runs only after validation and the id lookup succeed, so a refused upsert leaves a
  // damaged file where it is.
  if (loaded.unreadable) {
    if (auto aside = rules_detail::set_aside_store(path, kLogTarget, fs); !aside) return fail(aside.error());
  }
  if (auto saved = save_custom_rules(config_dir, loaded.rules, fs); !saved) return fail(saved.error());
  return rule;
}

Status delete_custom_rule(const std::filesystem::path& config_dir, std::string_view id, FileSystem& fs) {
  const std::filesystem::path path = config_dir / kFileName;
  const StoreLock lock = lock_store(path, fs);
  LoadedRules loaded = load_with_state(path, fs);
  // An unreadable store loads as empty, so deleting from it removes nothing and returns not found
  // without writing.
  const auto removed = std::erase_if(loaded.rules, [&](const CustomRule& rule) { return rule.id == id; });
  if (removed == 0) return fail(invalid_input("Rule not found"));
  return save_custom_rules(config_dir, loaded.rules, fs);
}

}  // namespace ordanex
