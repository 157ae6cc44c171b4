/*
 * Turns dragged URI lists into local paths with GLib and builds the JSON payloads for the drag
 * events, with the pointer position rounded to whole numbers.
 */
#include "app/drop_payloads.hpp"

#include <glib.h>

#include <cmath>

#include "base/json_writer.hpp"
#include "base/text.hpp"

namespace ordanex {
namespace {

std::string position_json(double x, double y) {
  // std::lround rounds halves away from zero, so 20.6 gives 21 and 10.4 gives 10.
  const auto number = [](double v) { return std::to_string(static_cast<long long>(std::lround(v))); };
  return "{\"x\":" + number(x) + ",\"y\":" + number(y) + "}";
}

}  // namespace

std::vector<std::string> local_paths_of_uris(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    GError* error = nullptr;
    gchar* hostname = nullptr;
    // Decodes percent escapes and returns null for anything that is not a file URI; the hostname
    // comes back separately so that remote hosts can be told apart.
    gchar* path = g_filename_from_uri(uri.c_str(), &hostname, &error);
    // An absent host or "localhost" counts as local; any other host means another machine.
    const bool local = path != nullptr && (hostname == nullptr || g_strcmp0(hostname, "localhost") == 0);
    if (local) paths.emplace_back(path);
    // g_free and g_clear_error accept null, so cleanup is the same for accepted and rejected
    // entries.
    g_free(path);
    g_free(hostname);
    g_clear_error(&error);
  }
  return paths;
}

std::string drag_paths_payload(const std::vector<std::string>& paths, double x, double y) {
  std::string out = "{\"paths\":[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ',';
    // Paths are bytes and not necessarily UTF-8, so they are turned into valid text before being
    // quoted into JSON.
    append_json_quoted(out, decode_utf8_lossy(paths[i]));
  }
  return out + "],\"position\":" + position_json(x, y) + "}";
}

std::string drag_position_payload(double x, double y) { return "{\"position\":" + position_json(x, y) + "}"; }

}  // namespace ordanex
