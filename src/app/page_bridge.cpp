// The page's calls: window.webkit.messageHandlers.ordanex.postMessage({cmd,
// args}) resolves to a JSON envelope text. Program commands go to the
// command runtime; the granted "plugin:" commands are carried out here.

#include <jsc/jsc.h>

#include "app/navigation_policy.hpp"
#include "app/page_replies.hpp"
#include "app/shell.hpp"

namespace ordanex {
namespace {

// Must match the detail of the signal connected below and the handler name the page posts to.
constexpr const char* kHandlerName = "ordanex";

// A long reply goes out as its head, its long arrays' items kept for the
// page to ask for part by part. Runs where the command ended: for a long
// reply, a worker rather than the main thread.
std::string envelope_of(const CommandOutcome& outcome, ReplyParts& parts) {
  // Program replies become reply, parted-reply or error-object envelopes; kText falls through to a
  // plain error-text envelope.
  switch (outcome.kind) {
    case CommandOutcome::Kind::kReply:
      // When split_reply returns nothing, the reply goes out whole.
      if (auto split = split_reply(outcome.body)) {
        const std::size_t count = split->parts.size();
        // The count is read before the parts are moved into the store; keep's result goes into the
        // envelope so the page can ask for the parts later.
        return parted_reply_envelope(split->head, count, parts.keep(std::move(split->parts)));
      }
      return reply_envelope(outcome.body);
    case CommandOutcome::Kind::kError:
      return error_object_envelope(outcome.body);
    case CommandOutcome::Kind::kText:
      break;
  }
  return error_text_envelope(outcome.body);
}

// --- "plugin:dialog|open" ----------------------------------------------------

struct DialogRequest {
  // Called once with the envelope for the page.
  std::function<void(std::string)> answer;
  // Passed on to dialog_reply to shape the answer.
  bool multiple;
};

// Owns both the request and the dialog: it answers first, then deletes the request and drops the
// dialog reference taken when the dialog was created.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<DialogRequest*>(data);
  std::vector<std::string> paths;
  // Any other response, such as cancel or close, answers with an empty path list.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = files; it != nullptr; it = it->next) {
      // g_file_get_path returns null for a file without a local path, and such files are skipped.
      if (char* path = g_file_get_path(G_FILE(it->data))) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    // The list holds a reference to each GFile, hence free_full with g_object_unref.
    g_slist_free_full(files, g_object_unref);
  }
  request->answer(reply_envelope(dialog_reply(paths, request->multiple)));
  delete request;
  g_object_unref(dialog);
}

void open_dialog(Shell& shell, const FolderDialogOptions& options, std::function<void(std::string)> answer) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = options.title.empty() ? (options.directory ? "Select folder" : "Open") : options.title;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), shell.window != nullptr ? GTK_WINDOW(shell.window) : nullptr, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), options.multiple);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  // Allocated on the heap because it must outlive this call until the response signal arrives;
  // on_dialog_response deletes it.
  auto* request = new DialogRequest{std::move(answer), options.multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// --- The shell's page commands ------------------------------------------------

// Carries out a granted "plugin:" command; the reply goes out now or, for
// the dialog, when the user closes it.
void run_shell_command(Shell& shell, const PageCall& call, JSCValue* message, WebKitScriptMessageReply* reply) {
  // Captures by reference and is used only within this call.
  const auto answer = [&](const std::string& envelope) { answer_at_once(reply, message, envelope); };
  if (call.cmd == "plugin:event|listen") {
    auto event = parse_listen_args(call.args_json);
    // A parse failure answers with its error text.
    if (!event) return answer(error_text_envelope(event.error()));
    // The listener is registered first; heard() then sends any payload that emit_when_heard kept
    // for this event.
    const std::uint64_t id = shell.listeners.listen(*event);
    if (shell.events) shell.events->heard(*event);
    return answer(reply_envelope(std::to_string(id)));
  }
  if (call.cmd == "plugin:event|unlisten") {
    auto args = parse_unlisten_args(call.args_json);
    if (!args) return answer(error_text_envelope(args.error()));
    shell.listeners.unlisten(args->first, args->second);
    return answer(reply_envelope("null"));
  }
  if (call.cmd == "plugin:reply|part") {
    auto args = parse_reply_part_args(call.args_json);
    if (!args) return answer(error_text_envelope(args.error()));
    // Returns nothing when there is no such part.
    auto part = shell.reply_parts->take(args->first, args->second);
    if (!part) return answer(error_text_envelope("no such reply part"));
    return answer(reply_envelope(*part));
  }
  if (call.cmd == "plugin:window|set_theme") {
    auto theme = parse_theme_args(call.args_json);
    if (!theme) return answer(error_text_envelope(theme.error()));
    // A null theme restores the preference the shell started with; true or false forces dark or
    // light.
    const gboolean dark = theme->has_value() ? (**theme ? TRUE : FALSE) : shell.initial_prefer_dark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    return answer(reply_envelope("null"));
  }
  if (call.cmd == "plugin:dialog|open") {
    auto options = parse_dialog_args(call.args_json);
    if (!options) return answer(error_text_envelope(options.error()));
    // The reply is held, not answered now; the function from hold answers it once the user closes
    // the dialog.
    return open_dialog(shell, *options, shell.replies->hold(reply));
  }
  // Granted but not provided by this shell.
  answer(error_text_envelope(call.cmd + " not available"));
}

// Returns TRUE on every path, since the handler takes charge of the reply in each case.
gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // The message's context is WebKit's own now: answers that came meanwhile
  // go out with it.
  shell.replies->answer_ready(value);
  // Only the application's own page may call: a page from anywhere else
  // (which the navigation policy never shows) gets nothing.
  const char* page_uri = shell.view != nullptr ? webkit_web_view_get_uri(shell.view) : nullptr;
  // No view, no URI or a foreign origin: the call is refused before the message is parsed.
  if (page_uri == nullptr || !is_own_origin(page_uri)) {
    answer_at_once(reply, value, error_text_envelope("calls are accepted only from the application's own page"));
    return TRUE;
  }
  // If jsc_value_to_json gives null, an empty text goes to parse_page_call instead.
  gchar* json = jsc_value_to_json(value, 0);
  auto call = parse_page_call(json != nullptr ? json : "");
  g_free(json);
  if (!call) {
    answer_at_once(reply, value, error_text_envelope(call.error()));
    return TRUE;
  }
  // The route depends on the configuration and on the main window's label.
  switch (route_page_call(*shell.config, call->cmd, shell.config->main_window.label)) {
    case CallRoute::kRefused:
      answer_at_once(reply, value, error_text_envelope(shell_refusal_text(call->cmd)));
      break;
    case CallRoute::kShellCommand:
      run_shell_command(shell, *call, value, reply);
      break;
    case CallRoute::kProgramCommand:
      // Once quitting has begun, or when there is no runtime, no new program command is started.
      if (shell.runtime == nullptr || shell.quitting) {
        answer_at_once(reply, value, error_text_envelope("the application is closing"));
        break;
      }
      // The completion may run on a worker thread. It answers through the held reply and builds
      // the envelope with the reply_parts it captured by value.
      shell.runtime->invoke(std::move(call->cmd), std::move(call->args_json),
                            [answer = shell.replies->hold(reply), parts = shell.reply_parts](CommandOutcome outcome) {
                              answer(envelope_of(outcome, *parts));
                            });
      break;
  }
  return TRUE;
}

}  // namespace

// --- Events to the page ----------------------------------------------------------

Status PageEventSink::emit(std::string_view event_name, std::string_view json_payload) {
  // With no listener, the event is dropped and not kept.
  if (!shell_.listeners.has_listener(event_name)) return {};
  std::lock_guard lock(mutex_);
  append_event_to_batch(batch_, event_name, json_payload);
  schedule();
  return {};
}

Status PageEventSink::emit_when_heard(std::string_view event_name, std::string_view json_payload) {
  // Locked before the listener check, so a heard() that runs after listen() waits for the lock and
  // then finds the payload stored here.
  std::lock_guard lock(mutex_);
  if (!shell_.listeners.has_listener(event_name)) {
    // Only the latest payload per event is kept; a newer one replaces it.
    kept_.insert_or_assign(std::string(event_name), std::string(json_payload));
    return {};
  }
  append_event_to_batch(batch_, event_name, json_payload);
  schedule();
  return {};
}

void PageEventSink::heard(std::string_view event_name) {
  std::lock_guard lock(mutex_);
  const auto it = kept_.find(event_name);
  if (it == kept_.end()) return;
  append_event_to_batch(batch_, event_name, it->second);
  kept_.erase(it);
  schedule();
}

void PageEventSink::schedule() {
  // Every caller shown holds mutex_, which guards scheduled_; only one timer is pending at a time,
  // and later events join the batch it will send.
  if (scheduled_) return;
  scheduled_ = true;
  // Fires after kEventBatchMs; the callback decides whether to send or to wait again.
  g_timeout_add_full(G_PRIORITY_DEFAULT, kEventBatchMs, on_batch_due, this, nullptr);
}

void PageEventSink::flush() {
  std::string batch;
  {
    std::lock_guard lock(mutex_);
    // Swapped out under the lock, so events that arrive while the script runs start a new batch.
    batch.swap(batch_);
  }
  // Without a view, the batch already taken is discarded.
  if (batch.empty() || shell_.view == nullptr) return;
  const std::string script = event_batch_script(batch);
  // Counts scripts that have not yet finished; on_batch_run lowers the count.
  ++under_way_;
  sent_at_us_ = g_get_monotonic_time();
  webkit_web_view_evaluate_javascript(shell_.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, on_batch_run, this);
}

gboolean PageEventSink::on_batch_due(gpointer self) {
  auto* sink = static_cast<PageEventSink*>(self);
  // The page still runs the last batch: these wait, and look again a batch
  // later (the answer may come first and hand them over).
  const bool answered_late = g_get_monotonic_time() - sink->sent_at_us_ > kBatchAnswerMs * 1000;
  // Keeping the source repeats this check every interval, and scheduled_ stays true, so new events
  // add no further timers.
  if (sink->under_way_ > 0 && !answered_late) return G_SOURCE_CONTINUE;
  {
    std::lock_guard lock(sink->mutex_);
    sink->scheduled_ = false;
  }
  // Reset so that a script which never answers does not hold back batches forever; the guard in
  // on_batch_run keeps the count from going below zero.
  sink->under_way_ = 0;
  sink->flush();
  return G_SOURCE_REMOVE;
}

void PageEventSink::on_batch_run(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  // The result value is not used, only released.
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  }
  if (error != nullptr) g_error_free(error);
  auto* sink = static_cast<PageEventSink*>(self);
  if (sink->under_way_ > 0) --sink->under_way_;
  std::lock_guard lock(sink->mutex_);
  // Events that came while the script ran get a timer if none is pending.
  if (!sink->batch_.empty()) sink->schedule();
}

void install_page_bridge(Shell& shell, WebKitUserContentManager* content) {
  // Given the address of shell.view, so the replies see the view as it is set or cleared later.
  shell.replies = std::make_unique<PageReplies>(&shell.view);
  // Hands PageReplies a hook that flushes pending page events; the shell is captured by reference,
  // so it must outlive the replies.
  shell.replies->before_answers([&shell] {
    if (shell.events) shell.events->flush();
  });
  // A null world name registers the handler in the default script world.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  // The signal detail is the handler name, so only messages sent to "ordanex" reach
  // on_page_message.
  g_signal_connect(content, "script-message-with-reply-received::ordanex", G_CALLBACK(on_page_message), &shell);
}

}  // namespace ordanex
