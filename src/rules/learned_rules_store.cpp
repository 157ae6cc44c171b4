#include "rules/learned_rules_store.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "base/text.hpp"
#include "fs/atomic_write.hpp"
#include "fs/store_lock.hpp"
#include "rules/learned_rules_json.hpp"
#include "rules/store_file.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kFileName = "learned_rules.json";
constexpr std::string_view kLogTarget = "quorvane_lib::features::learned_rules";

struct LoadedRules {
  std::vector<LearnedRule> rules;
  bool unreadable = false;
};

LoadedRules load_with_state(const std::filesystem::path& path, FileSystem& fs) {
  auto stored = rules_detail::read_store_text(path, fs);
  if (!stored.exists) return {};
  if (!stored.text) return {.rules = {}, .unreadable = true};
  auto rules = learned_store_from_json(*stored.text);
  if (!rules) return {.rules = {}, .unreadable = true};
  return {.rules = std::move(*rules), .unreadable = false};
}

// The three values a rule is found by, compared byte for byte, as one text:
// each part led by its length, so no two keys run together.
std::string learned_rule_key(std::string_view extension, const std::optional<std::string>& folder,
                             std::string_view category_id) {
  std::string key;
  key.reserve(extension.size() + (folder ? folder->size() : 0) + category_id.size() + 32);
  const auto part = [&](std::string_view text) {
    key += std::to_string(text.size());
    key += ':';
    key += text;
  };
  part(extension);
  if (folder) {
    part(*folder);
  } else {
    key += '-';
  }
  part(category_id);
  return key;
}

// Hits after `count` more corrections, stopping at the largest count.
std::uint32_t saturated_hits(std::uint32_t hits, std::uint64_t count) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::min(kMax, std::uint64_t{hits} + std::min(count, kMax)));
}

}  // namespace

std::vector<LearnedRule> load_learned_rules(const std::filesystem::path& config_dir, FileSystem& fs) {
  return load_with_state(config_dir / kFileName, fs).rules;
}

std::optional<std::string> correction_folder_name(const std::filesystem::path& path) {
  if (!path.has_parent_path()) return std::nullopt;
  const std::string name = path.parent_path().filename().string();
  if (!is_valid_utf8(name)) return std::string();
  return name;
}

void LearnedCorrections::add(const ScannedFile& file, std::string_view category_id) {
  // Working out a folder name takes a path apart; files of one folder share
  // everything before their names, so that text finds their entry, and the
  // name is worked out once per folder. No part holds a NUL but the
  // category, which comes last, so the parts cannot run together.
  const std::string_view path = file.path;
  const std::size_t slash = path.rfind('/');
  place_.assign(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
  place_ += '\0';
  place_ += file.extension;
  place_ += '\0';
  place_ += category_id;
  if (const auto known = by_place_.find(std::string_view(place_)); known != by_place_.end()) {
    ++entries_[known->second].count;
    return;
  }
  std::optional<std::string> folder = correction_folder_name(file.path);
  const auto [rule, added] =
      by_rule_.try_emplace(learned_rule_key(file.extension, folder, category_id), entries_.size());
  if (added) {
    entries_.push_back(Entry{.extension = file.extension,
                             .parent_folder = std::move(folder),
                             .category_id = std::string(category_id),
                             .count = 0});
  }
  by_place_.emplace(place_, rule->second);
  ++entries_[rule->second].count;
}

Status record_learned_corrections(const std::filesystem::path& config_dir, const LearnedCorrections& corrections,
                                  FileSystem& fs) {
  if (corrections.empty()) return {};
  const std::filesystem::path path = config_dir / kFileName;
  const StoreLock lock = lock_store(path, fs);
  LoadedRules loaded = load_with_state(path, fs);
  // A correction raises the first rule of its key, and a rule is appended
  // only when none has that key yet, so the corrections of one key always
  // meet the same rule: adding their count at once, in the order keys were
  // first met, gives what recording them one at a time gives.
  std::unordered_map<std::string, std::size_t> first_of_key;
  for (std::size_t i = 0; i < loaded.rules.size(); ++i) {
    const LearnedRule& rule = loaded.rules[i];
    first_of_key.try_emplace(learned_rule_key(rule.extension, rule.parent_folder, rule.category_id), i);
  }
  for (const LearnedCorrections::Entry& entry : corrections.entries()) {
    const auto [position, added] = first_of_key.try_emplace(
        learned_rule_key(entry.extension, entry.parent_folder, entry.category_id), loaded.rules.size());
    if (added) {
      loaded.rules.push_back(LearnedRule{.extension = entry.extension,
                                         .parent_folder = entry.parent_folder,
                                         .category_id = entry.category_id,
                                         .hits = saturated_hits(0, entry.count)});
    } else {
      LearnedRule& rule = loaded.rules[position->second];
      rule.hits = saturated_hits(rule.hits, entry.count);
    }
  }
  if (loaded.unreadable) {
    if (auto aside = rules_detail::set_aside_store(path, kLogTarget, fs); !aside) return aside;
  }
  return write_file_atomic(path, learned_store_to_json(loaded.rules), fs);
}

Status record_learned_correction(const std::filesystem::path& config_dir, const ScannedFile& file,
                                 std::string_view category_id, FileSystem& fs) {
  LearnedCorrections one;
  one.add(file, category_id);
  return record_learned_corrections(config_dir, one, fs);
}

}  // namespace ordanex
