#include "app/page_replies.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace ordanex {
namespace {

// Hands `envelope` to the page as a string made in `context`, which must be
// WebKit's own current one.
void return_string(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope) {
  JSCValue* value = jsc_value_new_string(context, envelope.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

}  // namespace

void answer_at_once(WebKitScriptMessageReply* reply, JSCValue* message, const std::string& envelope) {
  return_string(reply, jsc_value_get_context(message), envelope);
}

// Answers handed over from any thread, and the main-loop source that wakes
// the main thread for them.
struct PageReplies::Inbox {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::string>> answers;
  GSource* wake = nullptr;  // null once the window closed

  void post(std::uint64_t ticket, std::string envelope) {
    std::lock_guard lock(mutex);
    if (wake == nullptr) return;
    answers.emplace_back(ticket, std::move(envelope));
    g_source_set_ready_time(wake, 0);
  }
};

namespace {

// A source that is dispatched once each time its ready time is set to now.
gboolean dispatch_wake(GSource* source, GSourceFunc callback, gpointer data) {
  g_source_set_ready_time(source, -1);
  return callback(data);
}

GSourceFuncs kWakeFuncs = {nullptr, nullptr, dispatch_wake, nullptr, nullptr, nullptr};

// Evaluated in the view only to be handed a value of WebKit's own context.
constexpr const char* kContextProbe = "0";

}  // namespace

PageReplies::PageReplies(WebKitWebView* const* view) : view_(view), inbox_(std::make_shared<Inbox>()) {
  inbox_->wake = g_source_new(&kWakeFuncs, sizeof(GSource));
  g_source_set_callback(inbox_->wake, on_wake, this, nullptr);
  g_source_attach(inbox_->wake, nullptr);
}

PageReplies::~PageReplies() { close(); }

std::function<void(std::string)> PageReplies::hold(WebKitScriptMessageReply* reply) {
  if (closed_) return [](std::string) {};  // unanswered: WebKit releases it with the message
  const std::uint64_t ticket = next_ticket_++;
  held_.emplace(ticket, Held{webkit_script_message_reply_ref(reply), std::nullopt});
  return [inbox = inbox_, ticket](std::string envelope) { inbox->post(ticket, std::move(envelope)); };
}

void PageReplies::answer_ready(JSCValue* message) {
  collect();
  if (ready_ == 0) return;
  if (before_answers_) before_answers_();
  answer_with(jsc_value_get_context(message));
}

void PageReplies::forget_page() {
  if (pending_context_ != nullptr) {
    g_cancellable_cancel(pending_context_);
    g_clear_object(&pending_context_);
  }
  release_all();
}

void PageReplies::close() {
  if (closed_) return;
  closed_ = true;
  forget_page();
  std::lock_guard lock(inbox_->mutex);
  g_source_destroy(inbox_->wake);
  g_source_unref(inbox_->wake);
  inbox_->wake = nullptr;
  inbox_->answers.clear();
}

gboolean PageReplies::on_wake(gpointer self) {
  auto* replies = static_cast<PageReplies*>(self);
  replies->collect();
  if (replies->ready_ > 0) replies->ask_for_context();
  return G_SOURCE_CONTINUE;
}

void PageReplies::collect() {
  std::vector<std::pair<std::uint64_t, std::string>> answers;
  {
    std::lock_guard lock(inbox_->mutex);
    answers.swap(inbox_->answers);
  }
  for (auto& [ticket, envelope] : answers) {
    auto it = held_.find(ticket);
    if (it == held_.end() || it->second.envelope) continue;  // its page is gone
    it->second.envelope = std::move(envelope);
    ++ready_;
  }
}

void PageReplies::ask_for_context() {
  if (pending_context_ != nullptr || closed_ || *view_ == nullptr) return;
  // The events sent before the answers go first: the probe queues behind them.
  if (before_answers_) before_answers_();
  pending_context_ = g_cancellable_new();
  webkit_web_view_evaluate_javascript(*view_, kContextProbe, -1, nullptr, nullptr, pending_context_, on_context, this);
}

void PageReplies::on_context(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    // Cancelled: the holder forgot the page or is gone; touch nothing.
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (cancelled) return;
    // The view could not evaluate: its page is going away, and forget_page()
    // follows. The answers wait for it, or for the next message or answer.
    g_clear_object(&static_cast<PageReplies*>(self)->pending_context_);
    return;
  }
  auto* replies = static_cast<PageReplies*>(self);
  g_clear_object(&replies->pending_context_);
  replies->collect();
  replies->answer_with(jsc_value_get_context(value));
  g_object_unref(value);
}

void PageReplies::answer_with(JSCContext* context) {
  for (auto it = held_.begin(); it != held_.end();) {
    if (!it->second.envelope) {
      ++it;
      continue;
    }
    return_string(it->second.reply, context, *it->second.envelope);
    webkit_script_message_reply_unref(it->second.reply);
    it = held_.erase(it);
  }
  ready_ = 0;
}

void PageReplies::release_all() {
  for (auto& [ticket, held] : held_) webkit_script_message_reply_unref(held.reply);
  held_.clear();
  ready_ = 0;
}

}  // namespace ordanex
