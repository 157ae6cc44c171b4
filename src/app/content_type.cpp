/*
 * Maps a key's extension to a MIME type using a fixed table of fifteen extensions; any other
 * extension falls back to application/octet-stream.
 */
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "app/asset_table.hpp"

namespace ordanex {

std::string_view content_type_for_key(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"svg", "image/svg+xml"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  }};
  // Comparing the last dot with the last slash keeps a dot in a folder name from counting: in
  // "/dir.v2/file" the dot comes before the slash, so the key gets the fallback.
  const std::size_t slash = key.rfind('/');
  const std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // Lower-cases ASCII only, so "/a/b.JS" gives "js". A key that ends in a dot yields an empty
  // extension and therefore the fallback.
  std::string extension(key.substr(dot + 1));
  std::ranges::transform(extension, extension.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  // Linear search over the small table.
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace ordanex
