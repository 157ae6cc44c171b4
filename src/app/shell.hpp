#pragma once
// The window shell: one per process, living on the GTK main thread. Holds
// the window with its web view, the tray icon, the page bridge and the
// command runtime. Everything here is touched from the main thread only,
// except PageEventSink::emit, which any thread may call.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/event_sink.hpp"
#include "app/app_config.hpp"
#include "app/page_protocol.hpp"
#include "app/page_replies.hpp"
#include "app/reply_parts.hpp"
#include "commands/dispatcher.hpp"
#include "desktop/settings_file_watch.hpp"
#include "startup/startup.hpp"

namespace ordanex {

struct Shell;

// Sends events to the page: when the page listens to the event, it joins
// the batch of events waiting for the main loop, which hands the whole
// batch to the view as one script every kEventBatchMs (a run may send
// thousands of events a second; each evaluation costs the page a task).
// One batch at a time: while the page has not run the last one (it is busy
// drawing, or starved of the processor), the events wait and join the next
// batch, so the page never works through a queue of old scripts and its
// progress panel never lags the run by more than one batch. A batch the
// page has not answered within kBatchAnswerMs is taken as lost.
class PageEventSink final : public EventSink {
 public:
  static constexpr guint kEventBatchMs = 16;
  static constexpr gint64 kBatchAnswerMs = 2000;

  explicit PageEventSink(Shell& shell) : shell_(shell) {}
  Status emit(std::string_view event_name, std::string_view json_payload) override;
  // As emit while the page listens to the event; otherwise the payload is
  // kept (the latest of that event) and sent when the page listens to it
  // (heard), so that a page still loading is told once it can act.
  Status emit_when_heard(std::string_view event_name, std::string_view json_payload);
  // The page now listens to `event_name`: a payload kept for it goes out.
  void heard(std::string_view event_name);
  // Hands the waiting events to the view now, also while a batch is under
  // way (before a reply, so that the page sees them in the order they were
  // sent). Main thread.
  void flush();

 private:
  static gboolean on_batch_due(gpointer self);
  static void on_batch_run(GObject* view, GAsyncResult* result, gpointer self);
  void schedule();  // with mutex_ held

  Shell& shell_;
  std::mutex mutex_;
  std::string batch_;      // the events not yet handed over (append_event_to_batch)
  std::map<std::string, std::string, std::less<>> kept_;  // event name to payload, until heard
  bool scheduled_ = false;  // a timer will hand them over
  // Main thread only: the batches the page has not run yet, and when the
  // last one went.
  int under_way_ = 0;
  gint64 sent_at_us_ = 0;
};

// A drag from outside the window in progress (file drops).
struct DropState {
  bool entered = false;
  bool want_enter = false;  // data requested for the enter event
  bool dropping = false;    // data requested for the drop
  guint leave_source = 0;
  double x = 0, y = 0;
};

struct Shell {
  const AppConfig* config = nullptr;
  std::vector<std::string> arguments;
  bool automation = false;

  GtkApplication* app = nullptr;
  StartedCore core;
  ListenerRegistry listeners;
  std::shared_ptr<PageEventSink> events;
  std::unique_ptr<PageReplies> replies;  // the page's calls waiting for answers
  std::shared_ptr<ReplyParts> reply_parts = std::make_shared<ReplyParts>();  // long replies' parts not yet asked for
  std::unique_ptr<CommandRuntime> runtime;
  // Notices the settings another window saves; ended when quitting begins.
  std::unique_ptr<SettingsFileWatch> settings_watch;

  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;  // null once the window is gone
  GtkWidget* window = nullptr;
  DropState drop;
  gboolean initial_prefer_dark = FALSE;

  AppIndicator* indicator = nullptr;
  GtkWidget* tray_menu = nullptr;
  bool tray_host_connected = false;

  std::atomic<bool> quitting{false};
  int exit_code = 0;
};

// shell_window.cpp: the window with the web view serving the page.
void create_main_window(Shell& shell);
void show_main_window(Shell& shell);

// page_bridge.cpp: the page's calls and the shell's page commands.
void install_page_bridge(Shell& shell, WebKitUserContentManager* content);

// tray_icon.cpp: the tray icon and its menu; needs the core started.
void create_tray_icon(Shell& shell);

// run_application.cpp: ends the program: cancels a running long operation,
// hides the window, waits for the worker (its journal saved), then quits
// the main loop. Safe to call again; later calls do nothing.
void begin_quit(Shell& shell);

// The default window icon as a pixbuf (new reference).
GdkPixbuf* icon_pixbuf(const AppConfig& config);

}  // namespace ordanex
