#pragma once
// custom_rules.json in the configuration folder: the only copy of the user
// rules. Every call reads the file afresh; nothing is kept in memory.

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "rules/custom_rule.hpp"

namespace ordanex {

// The rules in file order. A missing, unreadable, too large (over 64 MiB),
// non-UTF-8 or invalid file gives an empty list, silently; the file is
// never touched. Thread-safe.
std::vector<CustomRule> load_custom_rules(const std::filesystem::path& config_dir, FileSystem& fs = real_file_system());

// Writes the whole list by atomic replace (pretty form; the folder is
// created when missing). Gives write_file_atomic's error. Does not take the
// store lock (fs/store_lock.hpp): changes go through upsert/delete below,
// and a caller of its own must hold that lock.
Status save_custom_rules(const std::filesystem::path& config_dir, const std::vector<CustomRule>& rules,
                         FileSystem& fs = real_file_system());

// Stores `rule` and gives it as stored:
//  - the pattern, trimmed, must not be empty ("Rule pattern cannot be
//    empty"); it is stored untrimmed;
//  - the category id must be one of the 19 exactly ("Unknown category: X");
//  - a blank id gets a new UUID and the rule is appended; any other id
//    replaces the first stored rule with that id in place ("Rule not found"
//    when none has it; nothing written).
// Validation failures read and write nothing. A store that exists but could
// not be read is set aside (see set_aside_store) before the new list is
// written, so its rules are not lost; if that fails, nothing is written.
// Load, change and save run under the store's lock (fs/store_lock.hpp), so
// concurrent changes, from this process or another, never lose one another. Does not re-plan: the
// command body does (rule_commands/custom_rule_commands.hpp).
Result<CustomRule> upsert_custom_rule(const std::filesystem::path& config_dir, CustomRule rule,
                                      FileSystem& fs = real_file_system());

// Removes every stored rule whose id equals `id` byte for byte, keeping the
// others' order; "Rule not found" (and nothing written) when there is none.
// Same lock as upsert. An unreadable store holds no rule, so deleting from
// it fails and leaves it in place.
Status delete_custom_rule(const std::filesystem::path& config_dir, std::string_view id,
                          FileSystem& fs = real_file_system());

}  // namespace ordanex
