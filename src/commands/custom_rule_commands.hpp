#pragma once
// The bodies of the three commands that manage user rules. None claims the
// busy flag and none logs its failures; the command layer decodes the
// arguments and turns an error into the page's error object.

#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "rules/custom_rule.hpp"
#include "state/app_state.hpp"

namespace ordanex {

// The stored rules as a compact JSON array; "[]" when the file is missing
// or unreadable.
std::string list_custom_rules_command(const AppState& state, FileSystem& fs = real_file_system());

// upsert_custom_rule in the configuration folder; after a successful save,
// when an analysis is stored, re-plans and ignores the outcome. Replies the
// rule as stored (compact JSON).
Result<std::string> upsert_custom_rule_command(const AppState& state, CustomRule rule,
                                               FileSystem& fs = real_file_system());

// delete_custom_rule in the configuration folder; replies "null". Does not
// re-plan.
Result<std::string> delete_custom_rule_command(const AppState& state, std::string_view id,
                                               FileSystem& fs = real_file_system());

}  // namespace ordanex
