// The main window: a GTK window holding the web view that shows the page
// from the embedded asset table under its content security policy.

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "app/asset_response.hpp"
#include "app/drop_payloads.hpp"
#include "app/navigation_policy.hpp"
#include "app/shell.hpp"

namespace ordanex {
namespace {

// --- Serving the page ------------------------------------------------------

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  AssetResponse response;
  if (uri == nullptr || !is_own_origin(uri)) {
    response = AssetResponse{404, "text/plain; charset=utf-8", "Not found", {}};
  } else {
    const char* path = webkit_uri_scheme_request_get_path(request);
    response = serve_asset(*shell.config->assets, path != nullptr ? path : "/",
                           shell.config->content_security_policy);
  }
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(reply, response.status, nullptr);
  const std::string mime = response.content_type.substr(0, response.content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(reply, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- Where the view may go -------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the default: show what was allowed
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  switch (decide_navigation(uri != nullptr ? uri : "", new_window, webkit_navigation_action_is_user_gesture(action))) {
    case NavigationVerdict::kAllow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::kOpenExternally:
      g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationVerdict::kRefuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// No second window of any kind.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The context menu keeps editing and spelling entries only: no reload, no
// back/forward, no "open in new window", no downloads, no inspector.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        break;
      default:
        webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu
}

// The page that made the calls in flight is gone: their answers, and the
// parts of long answers it has not asked for, are dropped.
void forget_page_calls(Shell& shell) {
  shell.replies->forget_page();
  shell.reply_parts->forget_all();
}

// A new page load forgets the old page's listeners and its calls in flight.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& shell = *static_cast<Shell*>(data);
  shell.listeners.clear();
  forget_page_calls(shell);
}

// The web process died: load the page again rather than leave a blank window.
gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  forget_page_calls(*static_cast<Shell*>(data));
  webkit_web_view_reload(view);
  return TRUE;
}

// --- File drops from other programs ----------------------------------------
// WebKit's own drop handling would load a dropped file into the view; a
// drag that carries a URI list from outside the window is taken here and
// reaches the page as the shell's drag events with local paths.

const GdkAtom kUriList = gdk_atom_intern_static_string("text/uri-list");

bool is_outside_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // a drag inside the page
  for (GList* it = gdk_drag_context_list_targets(context); it != nullptr; it = it->next) {
    if (GDK_POINTER_TO_ATOM(it->data) == kUriList) return true;
  }
  return false;
}

void cancel_pending_leave(Shell& shell) {
  if (shell.drop.leave_source != 0) {
    g_source_remove(shell.drop.leave_source);
    shell.drop.leave_source = 0;
  }
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!is_outside_file_drag(context)) return FALSE;
  cancel_pending_leave(shell);
  shell.drop.x = x;
  shell.drop.y = y;
  if (!shell.drop.entered || shell.drop.want_enter) {
    // The paths come with the data; a request the source has not answered
    // yet is asked again at the next motion, so a lost one cannot keep the
    // page from hearing of the drag.
    shell.drop.entered = true;
    shell.drop.want_enter = true;
    gtk_drag_get_data(widget, context, kUriList, time);
  } else {
    (void)shell.events->emit(kDragOverEvent, drag_position_payload(x, y));
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean emit_leave(gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  shell.drop = DropState{};
  (void)shell.events->emit(kDragLeaveEvent, "null");
  return G_SOURCE_REMOVE;
}

// GTK reports a leave right before a drop; the leave is sent only when no
// drop follows it.
void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!shell.drop.entered) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  cancel_pending_leave(shell);
  shell.drop.leave_source = g_idle_add(emit_leave, &shell);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!is_outside_file_drag(context)) return FALSE;
  cancel_pending_leave(shell);
  shell.drop.entered = true;
  shell.drop.dropping = true;
  shell.drop.x = x;
  shell.drop.y = y;
  gtk_drag_get_data(widget, context, kUriList, time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!shell.drop.want_enter && !shell.drop.dropping) return;  // WebKit's own request
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(selection)) {
    for (gchar** it = list; *it != nullptr; ++it) uris.emplace_back(*it);
    g_strfreev(list);
  }
  const std::string payload = drag_paths_payload(local_paths_of_uris(uris), shell.drop.x, shell.drop.y);
  if (shell.drop.want_enter) {
    shell.drop.want_enter = false;
    (void)shell.events->emit(kDragEnterEvent, payload);
  }
  if (shell.drop.dropping) {
    shell.drop = DropState{};
    (void)shell.events->emit(kDragDropEvent, payload);
    gtk_drag_finish(context, TRUE, FALSE, time);
  }
}

// --- Closing ---------------------------------------------------------------

// A close request: with minimizeToTray the window goes to the tray (or is
// iconified when no tray host shows an icon, else it could never come
// back); otherwise the program ends.
gboolean on_delete_event(GtkWidget* window, GdkEvent*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const bool to_tray = shell.core.state.settings && shell.core.state.settings->lock()->minimize_to_tray;
  if (to_tray && !shell.quitting) {
    if (shell.tray_host_connected) {
      gtk_widget_hide(window);
    } else {
      gtk_window_iconify(GTK_WINDOW(window));
    }
    return TRUE;
  }
  begin_quit(shell);
  return TRUE;
}

// The page (or the automation driver) closes the view.
void on_view_close(WebKitWebView*, gpointer data) { begin_quit(*static_cast<Shell*>(data)); }

}  // namespace

GdkPixbuf* icon_pixbuf(const AppConfig& config) {
  GBytes* bytes = g_bytes_new_static(config.icon->data(), config.icon->size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kIconSide, kIconSide,
                                                kIconSide * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

void create_main_window(Shell& shell) {
  const WindowConfig& config = shell.config->main_window;

  shell.context = webkit_web_context_new();
  // The page shows file names from anywhere: keep its process confined.
  webkit_web_context_set_sandbox_enabled(shell.context, TRUE);
  webkit_web_context_set_cache_model(shell.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(shell.context, std::string(kPageScheme).c_str(), on_page_request, &shell,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_page_bridge(shell, content);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-javascript", TRUE, "javascript-can-access-clipboard", TRUE, "javascript-can-open-windows-automatically",
      FALSE, "enable-developer-extras", FALSE, "enable-back-forward-navigation-gestures", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "enable-write-console-messages-to-stdout", shell.automation ? TRUE : FALSE, nullptr);

  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", shell.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_add_weak_pointer(G_OBJECT(shell.view), reinterpret_cast<gpointer*>(&shell.view));

  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(shell.view, "create", G_CALLBACK(on_create), &shell);
  g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), &shell);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
  g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);
  if (config.file_drop) {
    g_signal_connect(shell.view, "drag-motion", G_CALLBACK(on_drag_motion), &shell);
    g_signal_connect(shell.view, "drag-leave", G_CALLBACK(on_drag_leave), &shell);
    g_signal_connect(shell.view, "drag-drop", G_CALLBACK(on_drag_drop), &shell);
    g_signal_connect(shell.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &shell);
  }

  shell.window = gtk_application_window_new(shell.app);
  g_object_add_weak_pointer(G_OBJECT(shell.window), reinterpret_cast<gpointer*>(&shell.window));
  GtkWindow* window = GTK_WINDOW(shell.window);
  gtk_window_set_title(window, std::string(config.title).c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, config.resizable);
  if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  GdkPixbuf* icon = icon_pixbuf(*shell.config);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &shell.initial_prefer_dark, nullptr);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", config.dark_theme ? TRUE : FALSE,
               nullptr);
  g_signal_connect(shell.window, "delete-event", G_CALLBACK(on_delete_event), &shell);
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));

  const std::string start = std::string(kPageOrigin) + "/" + std::string(config.page);
  webkit_web_view_load_uri(shell.view, start.c_str());
  gtk_widget_show_all(shell.window);
  gtk_widget_grab_focus(GTK_WIDGET(shell.view));
}

void show_main_window(Shell& shell) {
  if (shell.window == nullptr || shell.quitting) return;
  gtk_widget_show(shell.window);
  gtk_window_deiconify(GTK_WINDOW(shell.window));
  gtk_window_present(GTK_WINDOW(shell.window));
}

}  // namespace ordanex
