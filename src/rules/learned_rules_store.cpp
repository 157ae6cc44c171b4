#include "rules/learned_rules_store.hpp"

#include <algorithm>
#include <limits>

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

Status record_learned_correction(const std::filesystem::path& config_dir, const ScannedFile& file,
                                 std::string_view category_id, FileSystem& fs) {
  const std::optional<std::string> folder = correction_folder_name(file.path);
  const std::filesystem::path path = config_dir / kFileName;
  const StoreLock lock = lock_store(path, fs);
  LoadedRules loaded = load_with_state(path, fs);
  auto found = std::ranges::find_if(loaded.rules, [&](const LearnedRule& rule) {
    return rule.extension == file.extension && rule.parent_folder == folder && rule.category_id == category_id;
  });
  if (found != loaded.rules.end()) {
    if (found->hits < std::numeric_limits<std::uint32_t>::max()) ++found->hits;
  } else {
    loaded.rules.push_back(LearnedRule{
        .extension = file.extension, .parent_folder = folder, .category_id = std::string(category_id), .hits = 1});
  }
  if (loaded.unreadable) {
    if (auto aside = rules_detail::set_aside_store(path, kLogTarget, fs); !aside) return aside;
  }
  return write_file_atomic(path, learned_store_to_json(loaded.rules), fs);
}

}  // namespace ordanex
