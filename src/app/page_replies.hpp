#pragma once
// The answers to the page's calls (script messages with reply).
//
// WebKit reads a reply value with its own JavaScript context: the one it
// decodes the page's messages into, which lives on the main thread and is
// dropped after some seconds without use and made anew. A value from any
// other context — a private jsc_context_new(), or the context of a message
// that arrived before WebKit replaced its own — is read by the wrong virtual
// machine: its text ends up owned by one machine and recorded in the other's
// string table, and the process later dies inside JavaScriptCore. So a reply
// value is made only in a context that WebKit handed over in the same turn
// of the main loop: the message being handled, for an answer given at once,
// or the result of a tiny evaluation in the view, for an answer that comes
// later.
//
// Every reply held here is answered at most once and released exactly once:
// answered when its call's answer comes, released unanswered when the page
// that asked is gone (a new page committed, the web process died) or the
// window closes.

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ordanex {

// Answers `reply` now with the text `envelope`, in the context of the
// page's message `message` that is being handled. Main thread.
void answer_at_once(WebKitScriptMessageReply* reply, JSCValue* message, const std::string& envelope);

class PageReplies {
 public:
  // `view` is where the answers go; the pointer it points at is cleared
  // when the view is destroyed. Main thread.
  explicit PageReplies(WebKitWebView* const* view);
  // Releases every held reply unanswered.
  ~PageReplies();
  PageReplies(const PageReplies&) = delete;
  PageReplies& operator=(const PageReplies&) = delete;

  // Holds `reply` (a new reference) until its answer comes. Returns the
  // function that hands over the answer (the reply envelope); it may be
  // called from any thread, once, also after the page or the window is gone
  // (the answer is then dropped). Main thread.
  std::function<void(std::string)> hold(WebKitScriptMessageReply* reply);

  // A message of the page is being handled: answers that came are given
  // now, in that message's context. Main thread.
  void answer_ready(JSCValue* message);

  // The page that made the held calls is gone: every held reply is released
  // unanswered. Main thread.
  void forget_page();

  // The window closes: as forget_page(), and later answers are dropped.
  // Main thread.
  void close();

  // Called on the main thread right before answers are handed to the page.
  void before_answers(std::function<void()> hook) { before_answers_ = std::move(hook); }

  // Number of replies held (answered or not yet). Main thread.
  std::size_t held() const { return held_.size(); }

 private:
  struct Inbox;
  struct Held {
    WebKitScriptMessageReply* reply;
    std::optional<std::string> envelope;  // the answer, once it came
  };

  static gboolean on_wake(gpointer self);
  static void on_context(GObject* view, GAsyncResult* result, gpointer self);
  void collect();
  void ask_for_context();
  void answer_with(JSCContext* context);
  void release_all();

  WebKitWebView* const* view_;
  std::function<void()> before_answers_;
  std::shared_ptr<Inbox> inbox_;
  std::map<std::uint64_t, Held> held_;
  std::uint64_t next_ticket_ = 1;
  std::size_t ready_ = 0;                    // held replies whose answer came
  GCancellable* pending_context_ = nullptr;  // an evaluation asked for a context
  bool closed_ = false;
};

}  // namespace ordanex
