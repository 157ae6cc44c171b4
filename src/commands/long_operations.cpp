#include "commands/long_operations.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/progress_event.hpp"
#include "analysis_pipeline/run_analysis.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "commands/command_failure_log.hpp"
#include "commands/quick_organize.hpp"
#include "fs/root_spelling.hpp"
#include "state/operation_guard.hpp"
#include "undo/undo_entry.hpp"

namespace ordanex {
namespace {

using ContextPtr = std::shared_ptr<const CommandContext>;

AppError not_available() { return AppError(errors::Internal{"not available yet"}); }

// A refusal of the command's own checks: the claim is given back before
// the answer goes, so whoever gets the answer finds the flag free.
void refuse_after_claim(OperationGuard& claim, const Responder& respond, const AppError& error) {
  { OperationGuard released = std::move(claim); }
  respond.fail(error);
}

// Runs the analysis of `roots` under its own claim; `on_success` gets the
// result after the claim was given back. Every failure answers `respond`;
// with `nothing_found_is_null`, roots that hold no files are answered with
// null instead, not logged, and the plan state is left as it is.
void run_analysis_step(ContextPtr context, std::vector<std::string> roots, Responder respond,
                       std::move_only_function<void(AnalysisResult)> on_success, bool nothing_found_is_null = false) {
  auto guard = try_begin_operation(context->state);
  if (!guard) return respond.fail(guard.error());
  std::vector<std::string> folders = run_roots(roots);
  if (folders.empty()) return refuse_after_claim(*guard, respond, invalid_input("No folder selected"));
  AppSettings settings = current_settings(context->state);

  context->workers->start<Result<AnalysisResult>>(
      "analysis",
      [context, folders = std::move(folders), settings = std::move(settings),
       guard = std::move(*guard)]() mutable -> Result<AnalysisResult> {
        return context->bodies.analyze(
            AnalysisJob{std::move(folders), std::move(settings), std::move(guard), context->state, *context->events});
      },
      [context, respond, on_success = std::move(on_success),
       nothing_found_is_null](std::expected<Result<AnalysisResult>, AppError> ended) mutable {
        if (!ended) return respond.fail(ended.error());
        if (!*ended && nothing_found_is_null && is_no_files_found(ended->error())) return respond.reply("null");
        if (!*ended) {
          log_command_failure("analyze_folders", ended->error());
          clear_plan_state(context->state);
          return respond.fail(ended->error());
        }
        on_success(std::move(**ended));
      });
}

// A folder as a plan's roots and the page's list spell it, compared.
std::filesystem::path folder_key(const std::string& folder) {
  std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
  if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  return path;
}

// Whether every root of `plan` is among the folders `offered`.
bool roots_offered(const OrganizationPlan& plan, const std::vector<std::string>& offered) {
  std::vector<std::filesystem::path> keys;
  for (const std::string& folder : run_roots(offered)) keys.push_back(folder_key(folder));
  return std::ranges::all_of(
      plan.roots, [&](const std::string& root) { return std::ranges::find(keys, folder_key(root)) != keys.end(); });
}

// Applies the current plan under its own claim; `on_success` gets the run.
// A non-empty `plan_id` names the plan the caller showed, with `offered`
// the folders it offers: any other plan held now (a newer analysis, or
// none since the old one was withdrawn), or one made from a folder no
// longer offered, is refused as no active plan, so a run never carries out
// what nobody saw.
void run_apply_step(ContextPtr context, Responder respond, std::move_only_function<void(ApplyRun)> on_success,
                    const std::string& plan_id = {}, const std::vector<std::string>& offered = {}) {
  auto guard = try_begin_operation(context->state);
  if (!guard) return respond.fail(guard.error());
  PlanHandle plan = current_plan(context->state);
  if (!plan || (!plan_id.empty() && (plan->id != plan_id || !roots_offered(*plan, offered)))) {
    return refuse_after_claim(*guard, respond, errors::NoActivePlan{});
  }
  if (plan->summary.included_items == 0) {
    return refuse_after_claim(*guard, respond, invalid_input("No files selected for transfer"));
  }
  // The run does what the plan showed and its confirmation said: its own
  // operation and conflict policy, whatever the settings say by now.
  AppSettings settings = current_settings(context->state);
  settings.operation = plan->operation;
  settings.conflict_policy = plan->conflict_policy;

  context->workers->start<ApplyRun>(
      "execution",
      [context, plan = std::move(plan), settings = std::move(settings),
       held_guard = std::move(*guard)]() mutable -> ApplyRun {
        OperationGuard claim = std::move(held_guard);
        ApplyJob job{std::move(plan), std::move(settings), context->state, *context->events};
        ApplyRun run = context->bodies.apply(job);
        clear_plan_state(context->state);
        emit_progress(*context->events, "done", run.processed, run.processed, "", run.failed);
        return run;
      },
      [respond, on_success = std::move(on_success)](std::expected<ApplyRun, AppError> ended) mutable {
        if (!ended) return respond.fail(ended.error());
        on_success(std::move(*ended));
      });
}

}  // namespace

std::vector<std::string> run_roots(const std::vector<std::string>& roots) {
  std::vector<std::string> kept;
  for (const std::string& root : roots) {
    std::string_view trimmed = trim(root);
    if (!trimmed.empty()) kept.push_back(root_spelling(std::filesystem::path(std::string(trimmed))).native());
  }
  return kept;
}

void analyze_folders_command(ContextPtr context, std::vector<std::string> roots, Responder respond) {
  run_analysis_step(context, std::move(roots), respond,
                    [respond](AnalysisResult result) { respond.reply(encode_analysis_result(result)); });
}

void apply_plan_command(ContextPtr context, Responder respond, std::string plan_id, std::vector<std::string> offered) {
  if (!context->bodies.apply) return respond.fail(not_available());
  run_apply_step(
      context, respond, [respond](ApplyRun run) { respond.reply(std::move(run.report_json)); }, plan_id, offered);
}

void quick_organize_folders_command(ContextPtr context, std::vector<std::string> roots, bool auto_execute,
                                    Responder respond, bool quiet) {
  run_analysis_step(
      context, std::move(roots), respond,
      [context, auto_execute, respond](AnalysisResult analysis) {
        const float min_confidence = context->state.settings->lock()->watch_min_confidence;
        if (!auto_execute) return respond.reply(encode_quick_organize_outcome(analysis, std::nullopt));
        const PlanHandle plan = current_plan(context->state);
        if (!plan) return respond.fail(errors::NoActivePlan{});
        if (!quick_organize_eligible(*plan, min_confidence)) {
          return respond.reply(encode_quick_organize_outcome(analysis, std::nullopt));
        }
        if (!context->bodies.apply) return respond.fail(not_available());
        run_apply_step(context, respond, [respond, analysis = std::move(analysis)](ApplyRun run) {
          respond.reply(encode_quick_organize_outcome(analysis, run.report_json));
        });
      },
      quiet);
}

void deorganize_folders_command(ContextPtr context, std::vector<std::string> folders, Responder respond) {
  if (!context->bodies.deorganize) return respond.fail(not_available());
  auto guard = try_begin_operation(context->state);
  if (!guard) return respond.fail(guard.error());
  std::vector<std::string> roots = run_roots(folders);
  if (roots.empty()) return refuse_after_claim(*guard, respond, invalid_input("No folder selected for deorganizing"));

  context->workers->start<Result<DeorganizeOutcome>>(
      "deorganize",
      [context, roots = std::move(roots), held_guard = std::move(*guard)]() mutable -> Result<DeorganizeOutcome> {
        OperationGuard claim = std::move(held_guard);
        emit_progress(*context->events, "deorganize", 0, std::nullopt, "", 0);
        DeorganizeJob job{std::move(roots), context->state, *context->events};
        Result<DeorganizeOutcome> run = context->bodies.deorganize(job);
        if (run) {
          emit_progress(*context->events, "done", run->files_moved, run->total_files_found, "", run->files_failed);
        }
        return run;
      },
      [respond](std::expected<Result<DeorganizeOutcome>, AppError> ended) {
        if (!ended) return respond.fail(ended.error());
        if (!*ended) {
          log_command_failure("deorganize_folders", ended->error());
          return respond.fail(ended->error());
        }
        respond.reply(std::move((*ended)->summary_json));
      });
}

namespace {

// A sealed run's restore without the vault password is the page's cue to ask
// for it, not a fault: it is noted, not shown as an error in Logs.
void log_undo_refusal(const AppError& error) {
  const auto* invalid = error.get_if<errors::InvalidInput>();
  if (invalid && invalid->reason == kPasswordRequiredReason) {
    log::info(kCommandsLogTarget, "the restore waits for the vault password");
    return;
  }
  log_command_failure("undo_session", error);
}

}  // namespace

void undo_session_command(ContextPtr context, std::string session_id, Responder respond) {
  if (!context->bodies.undo) return respond.fail(not_available());
  auto guard = try_begin_operation(context->state);
  if (!guard) return respond.fail(guard.error());

  context->workers->start<Result<std::string>>(
      "undo",
      [context, session_id = std::move(session_id), held_guard = std::move(*guard)]() mutable -> Result<std::string> {
        OperationGuard claim = std::move(held_guard);
        return context->bodies.undo(context->state, session_id, *context->events);
      },
      [respond](std::expected<Result<std::string>, AppError> ended) {
        if (!ended) return respond.fail(ended.error());
        if (!*ended) {
          log_undo_refusal(ended->error());
          return respond.fail(ended->error());
        }
        respond.reply(std::move(**ended));
      });
}

}  // namespace ordanex
