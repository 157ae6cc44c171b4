#include "app/run_application.hpp"

#include <glib-unix.h>

#include <cstdio>
#include <thread>

#include "app/page_painting.hpp"
#include "app/shell.hpp"
#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "commands/desktop_commands.hpp"
#include "commands/settings_commands.hpp"
#include "commands/settings_effects.hpp"
#include "desktop/watch_event.hpp"
#include "fs/folders.hpp"
#include "logging/log_entry.hpp"
#include "logging/memory_log.hpp"
#include "settings/settings_json.hpp"
#include "state/watch_takeover.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kAutomationFlag = "--automation";

// WARN and ERROR log entries reach the page as "log://alert".
class PageAlertSender final : public logging::AlertSender {
 public:
  explicit PageAlertSender(std::shared_ptr<PageEventSink> events) : events_(std::move(events)) {}
  void send_alert(const logging::LogEntry& entry) noexcept override {
    try {
      (void)events_->emit("log://alert", logging::log_entry_json(entry));
    } catch (...) {  // an alert that cannot be built is dropped
    }
  }

 private:
  std::shared_ptr<PageEventSink> events_;
};

// --- Automation (end-to-end tests through WebKitWebDriver) -------------------

GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  return shell.view != nullptr ? GTK_WIDGET(shell.view) : nullptr;
}

void on_automation_will_close(WebKitAutomationSession*, gpointer data) { begin_quit(*static_cast<Shell*>(data)); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "ordanex");
  const AppIdentity& id = shell.config->identity;
  webkit_application_info_set_version(info, id.version_major, id.version_minor, id.version_patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), &shell);
  g_signal_connect(session, "will-close", G_CALLBACK(on_automation_will_close), &shell);
}

// --- The watch shared with other windows -------------------------------------

// A watch taken over from another window looks once at its folder, for what
// arrived while that window held it, and for what arrives before the page
// can act: a page still loading is told when it listens. The settings
// another window saves take effect here too, and the page shows them.
void follow_the_watch(Shell& shell, const std::shared_ptr<WatcherLauncher>& launcher) {
  const AppState& state = shell.core.state;
  std::shared_ptr<PageEventSink> events = shell.events;
  state.watch->takeover = std::make_shared<WatchTakeover>(
      *state.watch, launcher, [events](const std::filesystem::path& folder) {
        (void)events->emit_when_heard(kWatchTakenEventName, json_quote(decode_utf8_lossy(folder.native())));
      });
  const std::filesystem::path& config_dir = state.paths->config_dir;
  std::string error;
  if (auto made = create_dir_all(config_dir, 0700, real_file_system()); !made) {
    error = format_app_error(made.error());
  } else if (auto watching = watch_settings_file(config_dir,
                                                 [state, launcher, events] {
                                                   auto adopted = adopt_stored_settings(state, *launcher);
                                                   if (!adopted) return;
                                                   auto json = encode_settings_response(std::move(*adopted));
                                                   if (json) (void)events->emit(kSettingsEventName, *json);
                                                 });
             !watching) {
    error = format_app_error(watching.error());
  } else {
    shell.settings_watch = std::move(*watching);
    return;
  }
  log::warn("quorvane_lib", "cannot follow the settings other windows save",
            {log::field("path", decode_utf8_lossy(config_dir.native())), log::field("error", error)});
}

// --- Start --------------------------------------------------------------------

void on_activate(GApplication*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.runtime != nullptr) {  // a second activation of this process
    show_main_window(shell);
    return;
  }
  Result<StartedCore> core = start_core(shell.arguments, process_environment(), shell.config->identity.version);
  if (!core) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                 format_app_error(core.error()).c_str());
    shell.exit_code = 1;
    g_application_quit(G_APPLICATION(shell.app));
    return;
  }
  shell.core = std::move(*core);
  shell.events = std::make_shared<PageEventSink>(shell);
  logging::memory_log().set_alert_sender(std::make_shared<PageAlertSender>(shell.events));
  DesktopServices services = with_default_services(make_linux_desktop_services(shell.events));
  const std::shared_ptr<WatcherLauncher> watcher_launcher = services.watcher_launcher;
  shell.runtime = std::make_unique<CommandRuntime>(shell.core.state, shell.events, std::move(services));
  follow_the_watch(shell, watcher_launcher);
  // The stored watch resumes, as if the user had just turned the switch on.
  resume_watch_at_start(current_settings(shell.core.state), *shell.core.state.watch, *watcher_launcher);

  create_main_window(shell);
  if (shell.automation) {
    webkit_web_context_set_automation_allowed(shell.context, TRUE);
    g_signal_connect(shell.context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  create_tray_icon(shell);
}

gboolean on_terminate_signal(gpointer data) {
  begin_quit(*static_cast<Shell*>(data));
  return G_SOURCE_CONTINUE;
}

gboolean finish_quit(gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.window != nullptr) gtk_widget_destroy(shell.window);
  // Calls still in flight are released with the page gone: WebKit's own
  // empty answer to a released call finds no page to confuse.
  if (shell.replies != nullptr) shell.replies->close();
  g_application_quit(G_APPLICATION(shell.app));
  return G_SOURCE_REMOVE;
}

}  // namespace

void begin_quit(Shell& shell) {
  if (shell.quitting.exchange(true)) return;
  log::info("quorvane_lib", "application quitting");
  if (shell.window != nullptr) gtk_widget_hide(shell.window);
  if (shell.runtime == nullptr) {
    g_idle_add(finish_quit, &shell);
    return;
  }
  // The worker checks the cancel flag between files and saves its journal
  // before it ends; waiting must not block the main loop, which still
  // delivers the worker's events and replies.
  std::thread([&shell] {
    shell.runtime->cancel_and_wait();
    // A process on its way out neither watches nor waits to: the watch lock
    // goes now, so another window or the next start takes the watch at
    // once rather than when this process has ended.
    shell.settings_watch.reset();
    WatchState& watch = *shell.core.state.watch;
    if (watch.takeover) watch.takeover->stop();
    stop_watcher(watch);
    g_idle_add(finish_quit, &shell);
  }).detach();
}

int run_application(int argc, char** argv) {
  choose_page_painting();
  Shell shell;
  shell.config = &app_config();
  for (int i = 0; i < argc; ++i) {
    shell.arguments.emplace_back(argv[i]);
    if (shell.arguments.back() == kAutomationFlag) shell.automation = true;
  }
  // One process per start: a start from the file manager with a folder is
  // a window of its own, and a driven test owns the process it launched.
  shell.app =
      gtk_application_new(std::string(shell.config->identity.identifier).c_str(), G_APPLICATION_NON_UNIQUE);
  g_set_application_name(std::string(shell.config->identity.product_name).c_str());
  g_signal_connect(shell.app, "activate", G_CALLBACK(on_activate), &shell);
  g_unix_signal_add(SIGTERM, on_terminate_signal, &shell);
  g_unix_signal_add(SIGINT, on_terminate_signal, &shell);

  // The arguments are ours (launch folder, automation flag): GApplication
  // sees only the program name.
  char* program[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(shell.app), 1, program);

  // Ends queued commands and a running long operation, then stops alerts
  // and flushes the log file.
  shell.runtime.reset();
  // The watcher's thread sends events through the shell: it stops first.
  if (shell.core.state.watch) stop_watcher(*shell.core.state.watch);
  shell.replies.reset();
  logging::memory_log().set_alert_sender(nullptr);
  if (shell.indicator != nullptr) g_object_unref(shell.indicator);
  if (shell.context != nullptr) g_object_unref(shell.context);
  g_object_unref(shell.app);
  const int exit_code = shell.exit_code != 0 ? shell.exit_code : status;
  shell.core.logging.reset();
  return exit_code;
}

}  // namespace ordanex
