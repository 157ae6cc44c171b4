// The tray icon (an indicator): its menu is the way back to the window,
// since an indicator reports no left clicks; a middle click shows the window.

#include "app/shell.hpp"
#include "app/tray_organize.hpp"
#include "base/log.hpp"
#include "fs/atomic_write.hpp"

namespace ordanex {
namespace {

constexpr const char* kTrayIconName = "ordanex-tray";
constexpr std::string_view kTrayLogTarget = "quorvane_lib::tray";

void on_organize(GtkMenuItem*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const Result<std::optional<std::string>> folder = tray_quick_folder(shell.core.state);
  if (!folder) {
    // An error line reaches the page as an alert: the user sees why nothing ran.
    log::error(kTrayLogTarget, "tray quick organize refused", {log::field("error", format_app_error(folder.error()))});
  } else if (*folder) {
    (void)shell.events->emit(kTrayOrganizeEvent, tray_organize_payload(**folder));
  }
  show_main_window(shell);
}

void on_show(GtkMenuItem*, gpointer data) { show_main_window(*static_cast<Shell*>(data)); }

void on_quit(GtkMenuItem*, gpointer data) { begin_quit(*static_cast<Shell*>(data)); }

void on_connection_changed(AppIndicator*, gboolean connected, gpointer data) {
  static_cast<Shell*>(data)->tray_host_connected = connected != FALSE;
}

GtkWidget* add_item(GtkWidget* menu, const char* label, GCallback handler, Shell& shell) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  g_signal_connect(item, "activate", handler, &shell);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

// The indicator takes its picture from a file: the window icon written as
// PNG into the data folder (by atomic replace).
std::optional<std::filesystem::path> write_tray_icon(const Shell& shell) {
  GdkPixbuf* pixbuf = icon_pixbuf(*shell.config);
  gchar* buffer = nullptr;
  gsize size = 0;
  const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) return std::nullopt;
  const std::filesystem::path file = shell.core.state.paths->data_dir / "icons" / (std::string(kTrayIconName) + ".png");
  const Status written = write_file_atomic(file, std::string_view(buffer, size));
  g_free(buffer);
  if (!written) return std::nullopt;
  return file;
}

}  // namespace

void create_tray_icon(Shell& shell) {
  GtkWidget* menu = gtk_menu_new();
  add_item(menu, "Quick organize", G_CALLBACK(on_organize), shell);
  GtkWidget* show = add_item(menu, "Show Ordanex", G_CALLBACK(on_show), shell);
  add_item(menu, "Quit", G_CALLBACK(on_quit), shell);
  gtk_widget_show_all(menu);
  shell.tray_menu = menu;

  const std::optional<std::filesystem::path> icon_file = write_tray_icon(shell);
  // An absolute icon path: the indicator's icon-theme-path code reads past
  // the end of GTK's search path list.
  const std::string id(shell.config->identity.identifier);
  const std::string icon = icon_file ? icon_file->string() : "folder";
  shell.indicator = app_indicator_new(id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(shell.indicator, std::string(shell.config->identity.product_name).c_str());
  app_indicator_set_menu(shell.indicator, GTK_MENU(menu));
  app_indicator_set_secondary_activate_target(shell.indicator, show);
  g_signal_connect(shell.indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(on_connection_changed),
                   &shell);
  app_indicator_set_status(shell.indicator, APP_INDICATOR_STATUS_ACTIVE);
}

}  // namespace ordanex
