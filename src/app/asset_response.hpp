#pragma once
// What the window answers to a request of the page for its own origin.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/asset_table.hpp"

namespace ordanex {

struct AssetResponse {
  int status = 200;  // 200, or 404 for a path outside the table
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
};

// `policy` with every hash source of `script_hashes` appended to its
// script-src directive (added as a directive when it has none).
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> script_hashes);

// The answer to `path` (the request's path, e.g. "/index.html"; "/" means
// the entry page): the decompressed entry with its content type and
// "X-Content-Type-Options: nosniff"; an HTML entry also carries
// "Content-Security-Policy": `policy` completed with the table's script
// hashes. A path without an entry gets 404 with a short plain text.
// Thread-safe: decompresses anew for every call.
AssetResponse serve_asset(const AssetTable& table, std::string_view path, std::string_view policy);

}  // namespace ordanex
