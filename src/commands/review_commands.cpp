/*
 * Commands that edit the current plan by hand: category overrides, inclusion, reset, and bulk or
 * similar-file categorisation, each ending in a rebuild of the active plan. Edits go into the
 * state's overrides while the analysis is locked, and the rebuild runs after those locks are
 * released. When learning from corrections is on, the changed files are also recorded as learned
 * rules in the config directory. A single change records at once, while a bulk change collects its
 * corrections and writes them beside the rebuild; a failure to learn never fails the command.
 */
#include "commands/review_commands.hpp"

#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "base/text.hpp"
#include "classifier/categories.hpp"
#include "commands/command_failure_log.hpp"
#include "plan_views/similar_files.hpp"
#include "rules/learned_rules_store.hpp"

namespace ordanex {
namespace {

// Shared message for an unknown category id.
AppError unknown_category(std::string_view id) { return invalid_input("Unknown category: " + std::string(id)); }

// Reads the setting in force at each call, under the settings lock.
bool learns_from_corrections(const AppState& state) { return state.settings->lock()->learn_from_corrections; }

// Logs a failed rebuild under the command's name and still returns the failure to the caller.
Result<PlanHandle> rebuild_logging(const AppState& state, const PlanBuilder& build, std::string_view context) {
  auto plan = rebuild_active_plan(state, build);
  if (!plan) log_command_failure(context, plan.error());
  return plan;
}

// Re-plans and records the corrections of a bulk change with one write of
// the store, once the plan's locks are let go: a change of thousands of
// files otherwise held every other plan edit while it rewrote the store
// once per file. The store's own lock keeps recordings from overlapping.
// The write runs beside the re-plan, as it mostly waits for the disk's
// sync; both are done before this returns.
Result<PlanHandle> rebuild_while_learning(const AppState& state, const PlanBuilder& build,
                                          const LearnedCorrections& corrections, FileSystem& fs) {
  // With nothing to learn, the rebuild simply runs on this thread.
  if (corrections.empty()) return rebuild_active_plan(state, build);
  // A failure to learn never fails the change, on either thread.
  const auto record = [&] {
    // Swallowing exceptions here matters: an exception leaving a thread's function would end the
    // program.
    try {
      (void)record_learned_corrections(state.paths->config_dir, corrections, fs);
    } catch (const std::exception&) {
    }
  };
  // std::jthread joins in its destructor, so the store write finishes before the rebuild's result
  // is returned.
  std::optional<std::jthread> writer;  // joined when this returns
  try {
    // Starting a thread can throw std::system_error, and the catch below turns that case into a
    // write on this thread.
    writer.emplace(record);
  } catch (const std::system_error&) {
    record();  // no thread to be had: one after the other
  }
  // Runs while the writer thread records the corrections.
  return rebuild_active_plan(state, build);
}

}  // namespace

// An id counts as known only when category_def gives back a definition with that same id.
bool is_known_category(std::string_view id) { return category_def(id).id == id; }

Result<PlanHandle> rebuild_plan_command(const AppState& state, const PlanBuilder& build) {
  return rebuild_logging(state, build, "rebuild_plan");
}

Result<PlanHandle> set_item_category_command(const AppState& state, std::uint64_t index, std::string_view category_id,
                                             const PlanBuilder& build, FileSystem& fs) {
  {
    // The overrides lock is taken while the analysis lock is held, in the same order as
    // apply_category_to_items.
    auto analysis = state.last_analysis->lock();
    if (!analysis->has_value()) return fail(errors::NoActivePlan{});
    const AnalysisSnapshot& snapshot = **analysis;
    // The index is checked before the category, so a bad index is reported even when the category
    // is also unknown.
    if (index >= snapshot.files.size()) return fail(invalid_input("Invalid file index"));
    if (!is_known_category(category_id)) return fail(unknown_category(category_id));
    // Overrides are keyed by the file's index in the held analysis.
    state.overrides->lock()->category_overrides[index] = std::string(category_id);
    if (learns_from_corrections(state)) {
      (void)record_learned_correction(state.paths->config_dir, snapshot.files[index], category_id, fs);
    }
  }
  // Logged after the locks are released, so logging does not hold up other plan edits.
  log::info(kCommandsLogTarget, "manual category change",
            {log::field("index", index), log::field("category", category_id)});
  return rebuild_logging(state, build, "set_item_category");
}

Result<PlanHandle> set_items_included_command(const AppState& state, std::span<const std::uint64_t> indices,
                                              bool included, const PlanBuilder& build) {
  {
    // Needs no analysis and does not check indexes; every listed index gets the same inclusion
    // state.
    auto overrides = state.overrides->lock();
    for (std::uint64_t index : indices) {
      if (included) {
        overrides->excluded_indices.erase(index);
      } else {
        overrides->excluded_indices.insert(index);
      }
    }
  }
  return rebuild_logging(state, build, "set_items_included");
}

Result<PlanHandle> reset_plan_overrides_command(const AppState& state, const PlanBuilder& build) {
  *state.overrides->lock() = PlanOverrides{};
  log::info(kCommandsLogTarget, "manual plan overrides cleared");
  return rebuild_logging(state, build, "reset_plan_overrides");
}

Result<PlanHandle> apply_category_to_items(const AppState& state, std::span<const std::uint64_t> indices,
                                           std::string_view category_id, const PlanBuilder& build, FileSystem& fs) {
  // Checked before any lock, so an unknown category fails even when no analysis is held.
  if (!is_known_category(category_id)) return fail(unknown_category(category_id));
  LearnedCorrections corrections;
  {
    auto analysis = state.last_analysis->lock();
    if (!analysis->has_value()) return fail(errors::NoActivePlan{});
    const AnalysisSnapshot& snapshot = **analysis;
    for (std::uint64_t index : indices) {
      // Every index is validated before any override is written, so one bad index leaves the
      // overrides untouched.
      if (index >= snapshot.files.size()) return fail(invalid_input("Invalid file index in bulk operation"));
    }
    if (learns_from_corrections(state)) {
      // Corrections are only gathered here; they are written after the locks are released.
      for (std::uint64_t index : indices) corrections.add(snapshot.files[index], category_id);
    }
    auto overrides = state.overrides->lock();
    for (std::uint64_t index : indices) overrides->category_overrides[index] = std::string(category_id);
  }
  // Runs after the block above ends, so neither lock is held during the rebuild or the store
  // write.
  return rebuild_while_learning(state, build, corrections, fs);
}

Result<PlanHandle> apply_similar_categories_command(const AppState& state, std::uint64_t source_index,
                                                    std::string_view category_id, const PlanBuilder& build,
                                                    FileSystem& fs) {
  std::vector<std::uint64_t> similar;
  {
    auto analysis = state.last_analysis->lock();
    if (!analysis->has_value()) return fail(errors::NoActivePlan{});
    const AnalysisSnapshot& snapshot = **analysis;
    // A source index out of range is not an error: similar stays empty and the plan is only
    // rebuilt.
    const bool in_range = source_index < snapshot.files.size();
    // A correction towards a category that does not exist never reaches the
    // store; the id itself is refused only once similar files are found.
    if (learns_from_corrections(state) && in_range && is_known_category(category_id)) {
      (void)record_learned_correction(state.paths->config_dir, snapshot.files[source_index], category_id, fs);
    }
    std::vector<LearnedRule> rules;
    // With learning off, rules stays empty, so same_folder stays false.
    if (learns_from_corrections(state)) rules = load_learned_rules(state.paths->config_dir, fs);
    if (in_range) {
      const ScannedFile& source = snapshot.files[source_index];
      const std::optional<std::string> folder_key = lower_parent_folder_name(source);
      bool same_folder = false;
      // same_folder becomes true when a learned rule has the source's extension and the target
      // category and also matches its folder.
      for (const LearnedRule& rule : rules) {
        if (rule.extension != source.extension || rule.category_id != category_id) continue;
        const bool folder_matches =
            rule.parent_folder ? (folder_key && to_lower(*rule.parent_folder) == *folder_key) : !folder_key.has_value();
        if (folder_matches) {
          same_folder = true;
          break;
        }
      }
      for (std::size_t i = 0; i < snapshot.files.size(); ++i) {
        if (is_similar_file(source_index, source, same_folder, folder_key, i, snapshot.files[i])) similar.push_back(i);
      }
    }
  }
  // With no similar files the category id is never checked, and the result is an ordinary rebuild.
  if (similar.empty()) return rebuild_active_plan(state, build);
  // Takes the analysis lock again and validates the category and the indexes before writing any
  // overrides.
  return apply_category_to_items(state, similar, category_id, build, fs);
}

}  // namespace ordanex
