/*
 * Serves the embedded front end to the page and sets the script rule of its policy. serve_asset
 * maps a request path to an asset, decompresses it and builds the response, always adding nosniff.
 * Only HTML responses get a Content-Security-Policy header, built by policy_with_script_hashes
 * from the given policy and the table's script hashes.
 */
#include "app/asset_response.hpp"

namespace ordanex {

// Appends each hash, preceded by a space, to the script-src directive. For example, policy
// "default-src 'self'; script-src 'self'" with hashes {h1} gives "default-src 'self'; script-src
// 'self' h1".
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> script_hashes) {
  std::string sources;
  for (std::string_view hash : script_hashes) {
    sources += ' ';
    sources += hash;
  }
  std::string out(policy);
  constexpr std::string_view kDirective = "script-src";
  std::size_t at = 0;
  // Find "script-src" at the start of a directive.
  for (at = out.find(kDirective); at != std::string::npos; at = out.find(kDirective, at + 1)) {
    // A match counts only at the start of the policy or after a space or ';', so a name that
    // merely ends in script-src is passed over.
    if (at == 0 || out[at - 1] == ' ' || out[at - 1] == ';') break;
  }
  // With no script-src directive, the policy stays unchanged when there are no hashes; otherwise a
  // new directive is appended, e.g. "" with {h1} gives "script-src h1".
  if (at == std::string::npos) {
    if (sources.empty()) return out;
    if (!out.empty()) out += "; ";
    out += std::string(kDirective) + sources;
    return out;
  }
  const std::size_t end = out.find(';', at);
  // The sources go just before the directive's closing ';', or at the end when it is the last
  // directive.
  out.insert(end == std::string::npos ? out.size() : end, sources);
  return out;
}

AssetResponse serve_asset(const AssetTable& table, std::string_view path, std::string_view policy) {
  AssetResponse response;
  // An empty path or "/" serves /index.html. A missing asset and a failed decompression both give
  // the same 404 reply.
  const std::string key = path.empty() || path == "/" ? "/index.html" : std::string(path);
  const EmbeddedAsset* asset = table.find(key);
  Result<std::string> body = asset != nullptr ? decompress_asset(*asset) : Result<std::string>(std::string());
  if (asset == nullptr || !body) {
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    response.body = "Not found";
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return response;
  }
  response.content_type = std::string(asset->content_type);
  response.body = std::move(*body);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (response.content_type.starts_with("text/html")) {
    response.headers.emplace_back("Content-Security-Policy", policy_with_script_hashes(policy, table.script_hashes));
  }
  return response;
}

}  // namespace ordanex
