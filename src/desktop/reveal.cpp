/*
 * Shows a path in the user's file manager by first calling the FileManager1 service over D-Bus,
 * and when no connection is made or the call gives no reply, handing the folder's URI to the
 * FolderOpener. Paths are sent only as URIs made by g_filename_to_uri. connect uses a private bus
 * when an address is given, and otherwise the shared session bus, but only when
 * session_bus_configured finds one. open_folder_with_default_handler is the default opener.
 */
#include "desktop/reveal.hpp"

#include <gio/gio.h>

#include <memory>

#include "base/log.hpp"
#include "base/text.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kLogTarget = "quorvane_lib::features::reveal";
constexpr int kCallTimeoutMs = 10000;
constexpr const char* kOwnFolderEntry = "com.vindrel.ordanex.organize.desktop";

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// Returns the error's text and clears it, leaving `error` null, so a second call gives "unknown
// error".
std::string take_message(GError*& error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

// g_filename_to_uri percent-encodes the path, so a name like "-e\nrm" travels as "-e%0Arm"; it
// fails on a relative path, which is why reveal makes the path absolute first.
std::optional<std::string> file_uri(const std::filesystem::path& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::string text = uri;
  g_free(uri);
  return text;
}

// Whether the session bus can be reached without starting one: GLib would
// otherwise try to launch a bus of its own for this process.
bool session_bus_configured() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  // Only the socket's existence is checked, not whether a daemon listens on it.
  const std::string socket = std::string(runtime) + "/bus";
  return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS);
}

// An address gives a new private connection that the caller must close; otherwise the process-wide
// session bus from g_bus_get_sync is shared and must stay open.
GDBusConnection* connect(const std::optional<std::string>& address, GError** error) {
  if (address) {
    return g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error);
  }
  if (!session_bus_configured()) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no session bus");
    return nullptr;
  }
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error);
}

}  // namespace

std::expected<void, std::string> open_folder_with_default_handler(const std::string& folder_uri) {
  std::unique_ptr<GAppInfo, GObjectUnref> chosen(g_app_info_get_default_for_type("inode/directory", FALSE));
  // When the default is this program's own entry, the first other handler in GLib's list is taken
  // instead; the loop goes on only to pass over the rest, and the list is freed while `chosen`
  // keeps its own reference.
  if (chosen && g_strcmp0(g_app_info_get_id(chosen.get()), kOwnFolderEntry) == 0) {
    chosen.reset();
    GList* all = g_app_info_get_all_for_type("inode/directory");
    for (GList* item = all; item != nullptr; item = item->next) {
      auto* candidate = static_cast<GAppInfo*>(item->data);
      if (!chosen && g_strcmp0(g_app_info_get_id(candidate), kOwnFolderEntry) != 0) {
        chosen.reset(G_APP_INFO(g_object_ref(candidate)));
      }
    }
    g_list_free_full(all, g_object_unref);
  }
  if (!chosen) return std::unexpected(std::string("No application is registered to open folders"));
  // A one-element list on the stack that points into folder_uri; it is only read by the launch and
  // never freed.
  GList uris{const_cast<char*>(folder_uri.c_str()), nullptr, nullptr};
  GError* error = nullptr;
  if (!g_app_info_launch_uris(chosen.get(), &uris, nullptr, &error)) return std::unexpected(take_message(error));
  return {};
}

FileManagerRevealer::FileManagerRevealer(std::optional<std::string> bus_address, FolderOpener opener)
    : bus_address_(std::move(bus_address)), opener_(std::move(opener)) {}

Status FileManagerRevealer::reveal(const std::filesystem::path& path, bool is_folder) const {
  std::error_code ignored;
  // On failure, the error_code overload gives an empty path.
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored).lexically_normal();
  const std::filesystem::path folder = is_folder ? absolute : absolute.parent_path();
  const auto item_uri = file_uri(absolute);
  const auto folder_uri = file_uri(folder);
  if (!item_uri || !folder_uri) {
    return fail(error_from_io(path, SourceError::custom_io("the path cannot be written as a file URI")));
  }

  GError* error = nullptr;
  std::unique_ptr<GDBusConnection, GObjectUnref> bus(connect(bus_address_, &error));
  if (bus) {
    // A null-terminated array holding one URI; the empty string passed with it is the startup id.
    const gchar* uris[] = {item_uri->c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        is_folder ? "ShowFolders" : "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, &error);
    // Only a private connection is closed; the shared session bus stays open for the process.
    if (bus_address_) g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return {};
    }
  }
  log::debug(kLogTarget, "no file manager service, opening the folder",
             {log::field("error", take_message(error)), log::field("path", decode_utf8_lossy(folder.string()))});
  // The error names the caller's `path` as given, not its absolute form.
  if (auto opened = opener_(*folder_uri); !opened) {
    return fail(error_from_io(path, SourceError::custom_io(opened.error())));
  }
  return {};
}

}  // namespace ordanex
