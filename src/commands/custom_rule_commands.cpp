/*
 * Bodies of the rule commands. Each works on the rules file in the state's configuration folder
 * through the given FileSystem and replies JSON text. Only a successful upsert re-plans, and only
 * when an analysis is stored. The re-plan's result is discarded, so its failure does not fail the
 * upsert.
 */
#include "commands/custom_rule_commands.hpp"

#include "rules/custom_rules_json.hpp"
#include "rules/custom_rules_store.hpp"
#include "state/plan_state.hpp"

namespace ordanex {

std::string list_custom_rules_command(const AppState& state, FileSystem& fs) {
  return custom_rules_reply(load_custom_rules(state.paths->config_dir, fs));
}

Result<std::string> upsert_custom_rule_command(const AppState& state, CustomRule rule, FileSystem& fs) {
  auto stored = upsert_custom_rule(state.paths->config_dir, std::move(rule), fs);
  if (!stored) return fail(stored.error());
  // The analysis lock is released before re-planning takes it again.
  if (has_analysis(state)) (void)rebuild_active_plan(state);
  return custom_rule_reply(*stored);
}

Result<std::string> delete_custom_rule_command(const AppState& state, std::string_view id, FileSystem& fs) {
  if (auto deleted = delete_custom_rule(state.paths->config_dir, id, fs); !deleted) return fail(deleted.error());
  return std::string("null");
}

}  // namespace ordanex
