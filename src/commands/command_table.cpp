/*
 * Maps each command name to the order and types of its arguments, a body function and a
 * failure-log context, in one fixed table of kCommandCount rows. find_command looks a name up in
 * that table, and run_command decodes the call's arguments against that row's ArgSpec list before
 * calling the body. Each body reads its decoded arguments by position and passes them, with the
 * context's state or services, to the module that does the work. It then turns the outcome into a
 * JSON reply or an error through the Responder. Small helpers give the common reply shapes:
 * settings, plan, and plain null.
 */
#include "commands/command_table.hpp"

#include <openssl/crypto.h>

#include <array>
#include <exception>
#include <string>

#include "analysis_pipeline/analysis_result.hpp"
#include "classifier/categories.hpp"
#include "commands/command_failure_log.hpp"
#include "commands/custom_rule_commands.hpp"
#include "commands/desktop_commands.hpp"
#include "commands/info_commands.hpp"
#include "commands/long_operations.hpp"
#include "commands/preset_commands.hpp"
#include "commands/review_commands.hpp"
#include "commands/settings_commands.hpp"
#include "executor/empty_dirs.hpp"
#include "logging/log_commands.hpp"
#include "logging/memory_log.hpp"
#include "plan_views/duplicate_groups.hpp"
#include "plan_views/plan_tree.hpp"
#include "settings/settings_json.hpp"
#include "state/operation_guard.hpp"
#include "storage/presets_json.hpp"
#include "storage/session_commands.hpp"
#include "storage/session_journal.hpp"
#include "undo/history_search.hpp"
#include "vault/password_commands.hpp"

namespace ordanex {
namespace {

using Context = std::shared_ptr<const CommandContext>;
using Args = std::vector<ArgValue>;

// The reply text of commands that succeed with nothing to return; reply_null and several bodies
// send it.
constexpr std::string_view kNull = "null";

// Moves the decoded value at `index` out of the argument vector and leaves a moved-from value
// behind, so each index should be taken once. std::get throws std::bad_variant_access when the
// slot holds another alternative, and run_command answers that as Internal.
template <typename T>
T take(Args& args, std::size_t index) {
  return std::move(std::get<T>(args[index]));
}

// Writes the texts as a JSON array of strings; the empty-folder preview replies through it.
std::string text_list_json(const std::vector<std::string>& texts) {
  std::string out;
  JsonWriter(out).string_list(texts);
  return out;
}

// The order of the checks sets the error: a failed command is answered with its own error.
// Settings that cannot be encoded are answered with Serialization carrying the encoder's error.
// Only then is the JSON replied.
void reply_settings(const Responder& respond, Result<AppSettings> settings) {
  if (!settings) return respond.fail(settings.error());
  auto json = encode_settings_response(std::move(*settings));
  if (!json) return respond.fail(errors::Serialization{json.error()});
  respond.reply(std::move(*json));
}

// Hands the result to Responder::answer with an encoder for the plan the handle points to, so
// every plan-editing command replies in one shape.
void reply_plan(const Responder& respond, Result<PlanHandle> plan) {
  respond.answer(std::move(plan), [](const PlanHandle& p) { return encode_plan_response(*p); });
}

// Turns a Status into the reply: its error as a failure, otherwise the JSON null.
void reply_null(const Responder& respond, const Status& status) {
  if (!status) return respond.fail(status.error());
  respond.reply(std::string(kNull));
}

// --- Settings and information ---------------------------------------------

void get_settings(const Context& c, Args&, const Responder& r) { reply_settings(r, current_settings(c->state)); }

// The effect targets let saving settings install or remove the file-manager entry and start or
// stop the watch. a[1] is the optional base settings, second in kSaveSettings.
void save_settings_body(const Context& c, Args& a, const Responder& r) {
  SettingsEffectTargets targets{*c->services.shell_menu, *c->services.watcher_launcher, c->services.executable_path};
  reply_settings(r, save_settings(c->state, take<AppSettings>(a, 0), targets, take<std::optional<AppSettings>>(a, 1)));
}

void reset_settings_body(const Context& c, Args&, const Responder& r) { reply_settings(r, reset_settings(c->state)); }

void get_categories(const Context&, Args&, const Responder& r) { r.reply(categories_json()); }

void get_app_info(const Context& c, Args&, const Responder& r) {
  r.reply(get_app_info_reply(c->state, *c->services.shell_menu));
}

// --- Desktop and maintenance ---------------------------------------------------

void reveal_path_body(const Context& c, Args& a, const Responder& r) {
  // a[0] is read in place, not moved; reveal_path's Status becomes either its error or null.
  reply_null(r, reveal_path(std::get<std::string>(a[0]), *c->services.revealer));
}
void get_thumbnail(const Context& c, Args& a, const Responder& r) {
  r.reply(get_thumbnail_reply(*c->services.thumbnails, std::get<std::string>(a[0])));
}
void start_watch_folder_body(const Context& c, Args& a, const Responder& r) {
  auto place = start_watch_folder(c->state, *c->services.watcher_launcher, std::get<std::string>(a[0]));
  if (!place) return r.fail(place.error());
  // kOtherWindow means another window holds the watch. It is a success, replied as the JSON string
  // "elsewhere"; a watch started here replies null.
  r.reply(*place == WatchPlace::kOtherWindow ? std::string("\"elsewhere\"") : std::string(kNull));
}
// stop_watch_folder returns nothing to check, so the reply is null whether or not a watch was
// running.
void stop_watch_folder_body(const Context& c, Args&, const Responder& r) {
  stop_watch_folder(c->state);
  r.reply(std::string(kNull));
}
void install_shell_integration_body(const Context& c, Args&, const Responder& r) {
  reply_null(r, install_shell_integration(*c->services.shell_menu, c->services.executable_path));
}
void uninstall_shell_integration_body(const Context& c, Args&, const Responder& r) {
  // uninstall_shell_integration ignores removal failures, so the reply is null either way.
  uninstall_shell_integration(*c->services.shell_menu);
  r.reply(std::string(kNull));
}
void clear_scan_cache_body(const Context& c, Args&, const Responder& r) { reply_null(r, clear_scan_cache(c->state)); }

// --- Long operations -------------------------------------------------------

void analyze_folders(const Context& c, Args& a, const Responder& r) {
  // The long-operation bodies pass the responder on together with the arguments, so the reply is
  // given by the function they call.
  analyze_folders_command(c, take<std::vector<std::string>>(a, 0), r);
}
void apply_plan(const Context& c, Args& a, const Responder& r) {
  apply_plan_command(c, r, take<std::string>(a, 0), take<std::vector<std::string>>(a, 1));
}
void quick_organize_folders(const Context& c, Args& a, const Responder& r) {
  // a[1] is autoExecute and a[2] quiet, as listed in kQuick. In this call's parameter list the
  // responder sits between them.
  quick_organize_folders_command(c, take<std::vector<std::string>>(a, 0), std::get<bool>(a[1]), r,
                                 std::get<bool>(a[2]));
}
void deorganize_folder(const Context& c, Args& a, const Responder& r) {
  // A single folder becomes a one-element list. Both deorganize commands then share one function
  // and one failure-log context.
  deorganize_folders_command(c, {take<std::string>(a, 0)}, r);
}
void deorganize_folders(const Context& c, Args& a, const Responder& r) {
  deorganize_folders_command(c, take<std::vector<std::string>>(a, 0), r);
}
void undo_session(const Context& c, Args& a, const Responder& r) {
  undo_session_command(c, take<std::string>(a, 0), r);
}
void cancel_operation_body(const Context& c, Args&, const Responder& r) {
  // No outcome of cancel_operation is checked; the reply is null at once.
  cancel_operation(c->state);
  r.reply(std::string(kNull));
}

// --- Plan review -------------------------------------------------------------

void rebuild_plan(const Context& c, Args&, const Responder& r) {
  // Each plan-review body rebuilds or edits the plan with c->build and replies the whole resulting
  // plan through reply_plan.
  reply_plan(r, rebuild_plan_command(c->state, c->build));
}
void set_item_category(const Context& c, Args& a, const Responder& r) {
  reply_plan(r,
             set_item_category_command(c->state, std::get<std::uint64_t>(a[0]), std::get<std::string>(a[1]), c->build));
}
void set_items_included(const Context& c, Args& a, const Responder& r) {
  reply_plan(r, set_items_included_command(c->state, std::get<std::vector<std::uint64_t>>(a[0]), std::get<bool>(a[1]),
                                           c->build));
}
void reset_plan_overrides(const Context& c, Args&, const Responder& r) {
  reply_plan(r, reset_plan_overrides_command(c->state, c->build));
}
void bulk_set_category(const Context& c, Args& a, const Responder& r) {
  reply_plan(r, apply_category_to_items(c->state, std::get<std::vector<std::uint64_t>>(a[0]),
                                        std::get<std::string>(a[1]), c->build));
}
void apply_similar_categories(const Context& c, Args& a, const Responder& r) {
  reply_plan(r, apply_similar_categories_command(c->state, std::get<std::uint64_t>(a[0]), std::get<std::string>(a[1]),
                                                 c->build));
}
void get_plan_tree_body(const Context& c, Args&, const Responder& r) {
  // Each vector view keeps its own encoder: the tree, the duplicate groups and the empty-folder
  // preview.
  r.answer(get_plan_tree(c->state), [](const std::vector<PlanTreeNode>& nodes) { return encode_plan_tree(nodes); });
}
void get_duplicate_groups_body(const Context& c, Args&, const Responder& r) {
  r.answer(get_duplicate_groups(c->state),
           [](const std::vector<DuplicateGroup>& groups) { return encode_duplicate_groups(groups); });
}
void preview_empty_dirs_body(const Context& c, Args&, const Responder& r) {
  r.answer(preview_empty_dirs(c->state), [](const std::vector<std::string>& dirs) { return text_list_json(dirs); });
}

// --- Sessions and history ---------------------------------------------------

void list_sessions_body(const Context& c, Args&, const Responder& r) {
  // Listing, deleting and history search all work on the sessions folder taken from the state's
  // paths.
  r.reply(session_metas_json(list_sessions(c->state.paths->sessions_dir)));
}
void delete_session_body(const Context& c, Args& a, const Responder& r) {
  const Status deleted = delete_session(c->state.paths->sessions_dir, std::get<std::string>(a[0]));
  // A failed deletion is logged here under "delete_session" before reply_null answers with that
  // same error.
  if (!deleted) log_command_failure("delete_session", deleted.error());
  reply_null(r, deleted);
}
void search_file_history_body(const Context& c, Args& a, const Responder& r) {
  // The optional limit in a[1] is passed on as decoded, absent or not.
  r.reply(history_hits_json(search_file_history(c->state.paths->sessions_dir, std::get<std::string>(a[0]),
                                                std::get<std::optional<std::uint64_t>>(a[1]))));
}

// --- Logs ------------------------------------------------------------------------

void get_logs(const Context& c, Args& a, const Responder& r) {
  // Arguments follow kLogs order: minLevel, limit, afterId. The entries come from the context's
  // in-memory log.
  r.reply(logging::get_logs_reply(*c->memory_log, std::get<std::string>(a[0]), std::get<std::uint64_t>(a[1]),
                                  std::get<std::uint64_t>(a[2])));
}
void clear_logs(const Context& c, Args&, const Responder& r) { r.reply(logging::clear_logs_reply(*c->memory_log)); }

// --- Presets and rules -------------------------------------------------------------

void list_presets_body(const Context& c, Args&, const Responder& r) {
  r.reply(encode_preset_list_response(list_presets(c->state)));
}
void save_preset_body(const Context& c, Args& a, const Responder& r) {
  // The reply is the saved preset, encoded as JSON.
  r.answer(save_preset(c->state, std::get<std::string>(a[0]), std::get<std::string>(a[1])),
           [](const SettingsPreset& preset) { return encode_preset_response(preset); });
}
void delete_preset_body(const Context& c, Args& a, const Responder& r) {
  reply_null(r, delete_preset(c->state, std::get<std::string>(a[0])));
}
void apply_preset_body(const Context& c, Args& a, const Responder& r) {
  // Applying a preset replies the resulting settings in the same shape as get_settings.
  reply_settings(r, apply_preset(c->state, std::get<std::string>(a[0]), c->build));
}
void list_custom_rules(const Context& c, Args&, const Responder& r) { r.reply(list_custom_rules_command(c->state)); }
void upsert_custom_rule(const Context& c, Args& a, const Responder& r) {
  // The rule commands already return JSON text, so the encoder passes it through unchanged.
  r.answer(upsert_custom_rule_command(c->state, take<CustomRule>(a, 0)), [](std::string json) { return json; });
}
void delete_custom_rule(const Context& c, Args& a, const Responder& r) {
  r.answer(delete_custom_rule_command(c->state, std::get<std::string>(a[0])), [](std::string json) { return json; });
}

// --- Vault password ------------------------------------------------------------

// The password as a self-wiping text; the decoded copy is wiped at once.
SecretText take_password(Args& args) {
  // Bound by reference, so the wipe below reaches the argument slot's own buffer rather than a
  // copy.
  std::string& text = std::get<std::string>(args[0]);
  SecretText password(text);
  // OPENSSL_cleanse overwrites the bytes in a way the compiler does not drop as a dead store.
  // clear then leaves an empty string in the slot.
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
  return password;
}
void set_sensitive_password_body(const Context& c, Args& a, const Responder& r) {
  reply_null(r, set_sensitive_password(c->state, take_password(a)));
}
void unlock_sensitive_vault_body(const Context& c, Args& a, const Responder& r) {
  // The vault outcome is a bool, replied as the JSON literal true or false.
  r.answer(unlock_sensitive_vault(c->state, take_password(a)),
           [](bool unlocked) { return std::string(unlocked ? "true" : "false"); });
}

// --- Argument lists, in decoding order -----------------------------------------

using T = ArgType;
// Each list gives the JSON key and expected type of every argument. Its order is the index a body
// reads, so reordering a list means changing the matching body. kNone serves every command without
// arguments.
constexpr std::array<ArgSpec, 0> kNone{};
constexpr std::array kSettings{ArgSpec{"settings", T::kSettings}};
constexpr std::array kSaveSettings{ArgSpec{"settings", T::kSettings}, ArgSpec{"base", T::kOptionalSettings}};
constexpr std::array kRoots{ArgSpec{"roots", T::kTextList}};
// Example: for set_item_category, a[0] holds the decoded index and a[1] the category id text.
constexpr std::array kItemCategory{ArgSpec{"index", T::kUsize}, ArgSpec{"categoryId", T::kText}};
constexpr std::array kIncluded{ArgSpec{"indices", T::kUsizeList}, ArgSpec{"included", T::kBool}};
constexpr std::array kBulkCategory{ArgSpec{"indices", T::kUsizeList}, ArgSpec{"categoryId", T::kText}};
constexpr std::array kSimilar{ArgSpec{"sourceIndex", T::kUsize}, ArgSpec{"categoryId", T::kText}};
constexpr std::array kSessionId{ArgSpec{"sessionId", T::kText}};
constexpr std::array kLogs{ArgSpec{"minLevel", T::kText}, ArgSpec{"limit", T::kUsize}, ArgSpec{"afterId", T::kU64}};
constexpr std::array kPath{ArgSpec{"path", T::kText}};
constexpr std::array kPreset{ArgSpec{"name", T::kText}, ArgSpec{"description", T::kText}};
constexpr std::array kId{ArgSpec{"id", T::kText}};
constexpr std::array kRule{ArgSpec{"rule", T::kCustomRule}};
constexpr std::array kHistory{ArgSpec{"query", T::kText}, ArgSpec{"limit", T::kOptionalUsize}};
constexpr std::array kQuick{ArgSpec{"roots", T::kTextList}, ArgSpec{"autoExecute", T::kBool},
                            ArgSpec{"quiet", T::kOptionalBool}};
constexpr std::array kPassword{ArgSpec{"password", T::kText}};
constexpr std::array kFolder{ArgSpec{"folder", T::kText}};
constexpr std::array kFolders{ArgSpec{"folders", T::kTextList}};
constexpr std::array kPlanId{ArgSpec{"planId", T::kOptionalText}, ArgSpec{"roots", T::kOptionalTextList}};

// One row per command: name, argument list, body and failure-log context. The array has exactly
// kCommandCount slots. An extra row does not compile, and a missing row would leave a
// value-initialized row with an empty name and a null body, so adding a command means raising
// kCommandCount too. run_command does not read the fourth column.
const std::array<CommandSpec, kCommandCount> kTable{{
    {"get_settings", kNone, get_settings, ""},
    {"save_settings", kSaveSettings, save_settings_body, ""},
    {"reset_settings", kNone, reset_settings_body, ""},
    {"get_categories", kNone, get_categories, ""},
    {"get_app_info", kNone, get_app_info, ""},
    {"analyze_folders", kRoots, analyze_folders, "analyze_folders"},
    {"rebuild_plan", kNone, rebuild_plan, "rebuild_plan"},
    {"set_item_category", kItemCategory, set_item_category, "set_item_category"},
    {"set_items_included", kIncluded, set_items_included, "set_items_included"},
    {"reset_plan_overrides", kNone, reset_plan_overrides, "reset_plan_overrides"},
    {"bulk_set_category", kBulkCategory, bulk_set_category, ""},
    {"apply_similar_categories", kSimilar, apply_similar_categories, ""},
    {"apply_plan", kPlanId, apply_plan, ""},
    {"cancel_operation", kNone, cancel_operation_body, ""},
    {"list_sessions", kNone, list_sessions_body, ""},
    {"undo_session", kSessionId, undo_session, "undo_session"},
    {"delete_session", kSessionId, delete_session_body, "delete_session"},
    {"get_logs", kLogs, get_logs, ""},
    {"clear_logs", kNone, clear_logs, ""},
    {"reveal_path", kPath, reveal_path_body, "reveal_path"},
    {"list_presets", kNone, list_presets_body, ""},
    {"save_preset", kPreset, save_preset_body, ""},
    {"delete_preset", kId, delete_preset_body, ""},
    {"apply_preset", kId, apply_preset_body, ""},
    {"list_custom_rules", kNone, list_custom_rules, ""},
    {"upsert_custom_rule", kRule, upsert_custom_rule, ""},
    {"delete_custom_rule", kId, delete_custom_rule, ""},
    {"get_plan_tree", kNone, get_plan_tree_body, ""},
    {"get_thumbnail", kPath, get_thumbnail, ""},
    {"get_duplicate_groups", kNone, get_duplicate_groups_body, ""},
    {"search_file_history", kHistory, search_file_history_body, ""},
    {"preview_empty_dirs", kNone, preview_empty_dirs_body, ""},
    {"quick_organize_folders", kQuick, quick_organize_folders, "analyze_folders"},
    {"set_sensitive_password", kPassword, set_sensitive_password_body, ""},
    {"unlock_sensitive_vault", kPassword, unlock_sensitive_vault_body, ""},
    {"start_watch_folder", kFolder, start_watch_folder_body, "start_watch_folder"},
    {"stop_watch_folder", kNone, stop_watch_folder_body, ""},
    {"install_shell_integration", kNone, install_shell_integration_body, "install_shell_integration"},
    {"uninstall_shell_integration", kNone, uninstall_shell_integration_body, ""},
    {"clear_scan_cache", kNone, clear_scan_cache_body, ""},
    {"deorganize_folder", kFolder, deorganize_folder, "deorganize_folders"},
    {"deorganize_folders", kFolders, deorganize_folders, "deorganize_folders"},
}};

}  // namespace

// A view over the static table; it stays valid for the whole program.
std::span<const CommandSpec> command_table() { return kTable; }

const CommandSpec* find_command(std::string_view name) {
  // Linear scan in table order with an exact, case-sensitive comparison. The first row whose name
  // matches is returned, and null when none does.
  for (const CommandSpec& spec : kTable) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

void run_command(const CommandSpec& spec, const std::shared_ptr<const CommandContext>& context,
                 const CallArguments& arguments, const Responder& respond) {
  // Decoding comes first, against the row's ArgSpec list, so the body runs only after a successful
  // decode.
  auto args = decode_arguments(spec.name, spec.args, arguments);
  // A refused decode is answered through refuse with the decoder's error, and the body never runs.
  if (!args) return respond.refuse(std::move(args.error()));
  // Only exceptions thrown while the body runs on this thread are caught. A reply given later by
  // work the body started is outside this try.
  try {
    spec.body(context, *args, respond);
  } catch (const std::exception& failure) {
    // Example: a std::runtime_error("x") thrown by the get_logs body is answered as Internal with
    // the text "get_logs failed: x".
    respond.fail(errors::Internal{std::string(spec.name) + " failed: " + failure.what()});
  } catch (...) {
    // Anything not derived from std::exception carries only the command name.
    respond.fail(errors::Internal{std::string(spec.name) + " failed"});
  }
}

}  // namespace ordanex
