#pragma once
// The front end's built files, compressed into the executable at build time
// by tools/embed_assets, and the lookups the window serves the page from.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace ordanex {

// One built file: `key` is its path below the build folder with "/"
// separators and a leading "/" ("/index.html"); `blob` is its bytes
// compressed with Brotli.
struct EmbeddedAsset {
  std::string_view key;
  std::string_view content_type;
  std::span<const std::uint8_t> blob;
};

// A constant table made by the embedder. `script_hashes` holds one CSP hash
// source ("'sha256-<base64>'") per script file of the build, computed over
// the uncompressed bytes.
struct AssetTable {
  std::span<const EmbeddedAsset> assets;
  std::span<const std::string_view> script_hashes;

  // The entry whose key is exactly `key` (case-sensitive), or null.
  const EmbeddedAsset* find(std::string_view key) const;
};

// The table generated from the front end's build, linked into the application.
const AssetTable& embedded_front_end();

// The bytes of `asset` as they were built. A blob that does not decompress
// (only a damaged build could make one) gives Internal.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// The content type served for a key, by its extension (lower case compared):
// html, js/mjs, css, json, png, ico, svg, jpg/jpeg, webp, woff2, woff, txt,
// map; anything else "application/octet-stream". Texts carry
// "; charset=utf-8".
std::string_view content_type_for_key(std::string_view key);

}  // namespace ordanex
