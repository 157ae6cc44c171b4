/*
 * Checks the embedded asset tables against the folders they were built from. Every file is served
 * through serve_asset and its body, content type and nosniff header are compared; HTML must also
 * carry the Content-Security-Policy completed with SHA-256 hash sources that the test recomputes
 * itself with OpenSSL. Further tests cover 404 for any path not exactly in the table, rejection of
 * damaged Brotli blobs, how policy_with_script_hashes edits script-src, the extension-to-type
 * mapping, and the embedder tool refusing HTML with inline script or style.
 */
#include "app/asset_response.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/app_config.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {

// Declared only here; the tests below treat it as the table embedded from the folder
// ORDANEX_FIXTURE_PAGE_DIR.
const AssetTable& fixture_assets();

namespace {

namespace fs = std::filesystem;

// Reads in binary mode so the bytes compare exactly with the decompressed body; a file that cannot
// be opened yields an empty string.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every file below `folder` by its key ("/" + relative path).
std::map<std::string, std::string> files_by_key(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // Recursive, so nested folders such as /nested/deeper give keys with several segments;
  // directories themselves are skipped.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      // generic_string uses '/' separators on any platform, matching the table's key form:
      // folder/assets/app.js becomes "/assets/app.js".
      files["/" + fs::relative(entry.path(), folder).generic_string()] = read_bytes(entry.path());
    }
  }
  return files;
}

// Recomputes the CSP hash source independently of the embedder: SHA-256 over the uncompressed
// bytes, standard Base64, wrapped as 'sha256-...' including the single quotes.
std::string hash_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // 32 digest bytes encode to 44 Base64 characters plus a terminating NUL, so 64 bytes are enough.
  unsigned char base64[64];
  // n is the encoded length without the NUL, so the NUL is left out of the string.
  const int n = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), n) + "'";
}

std::string header(const AssetResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<none>";
}

// The embedded table holds exactly the built files, each served back byte
// for byte with the type of its extension; HTML carries the policy with the
// hash of every script of the build.
void expect_table_serves_folder(const AssetTable& table, const fs::path& folder, std::string_view policy) {
  const auto files = files_by_key(folder);
  // ASSERT so that a count mismatch stops the check here instead of producing one failure per file
  // below.
  ASSERT_EQ(table.assets.size(), files.size());
  std::string expected_policy(policy);
  std::vector<std::string> hashes;
  for (const auto& [key, bytes] : files) {
    // Only the .js extension counts as a script here, and the hashes follow the map's sorted key
    // order.
    if (key.ends_with(".js")) hashes.push_back(hash_source(bytes));
  }
  ASSERT_EQ(table.script_hashes.size(), hashes.size());
  for (const std::string& hash : hashes) {
    // Checks membership only, not position in the table.
    EXPECT_NE(std::find(table.script_hashes.begin(), table.script_hashes.end(), hash), table.script_hashes.end());
  }
  for (const auto& [key, bytes] : files) {
    const AssetResponse response = serve_asset(table, key, policy);
    EXPECT_EQ(response.status, 200) << key;
    EXPECT_EQ(response.body, bytes) << key;
    EXPECT_EQ(response.content_type, content_type_for_key(key)) << key;
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff") << key;
    if (key.ends_with(".html")) {
      // Built in sorted key order, so the header must list the hashes in that same order to match.
      std::string with_hashes(policy);
      for (const std::string& hash : hashes) with_hashes += " " + hash;
      // The policy given ends with script-src, so the hashes close it.
      EXPECT_EQ(header(response, "Content-Security-Policy"), with_hashes) << key;
    } else {
      // Non-HTML responses must carry no policy header at all.
      EXPECT_EQ(header(response, "Content-Security-Policy"), "<none>") << key;
    }
  }
}

TEST(AssetTableTest, FixturePageIsServedWholeWithTypesAndPolicy) {
  // The policy is the one app_config_with_assets derives for this same table.
  const AppConfig config = app_config_with_assets(fixture_assets());
  expect_table_serves_folder(fixture_assets(), ORDANEX_FIXTURE_PAGE_DIR, config.content_security_policy);
  // The policy "x" plays no part here, because these entries are not HTML and only their type or
  // body is checked.
  EXPECT_EQ(serve_asset(fixture_assets(), "/assets/app-0001.css", "x").content_type, "text/css; charset=utf-8");
  EXPECT_EQ(serve_asset(fixture_assets(), "/logo.png", "x").content_type, "image/png");
  // An empty file must survive compression and decompression as an empty body.
  EXPECT_EQ(serve_asset(fixture_assets(), "/nested/deeper/empty.txt", "x").body, "");
}

TEST(AssetTableTest, BuiltFrontEndIsServedWholeWithTypesAndPolicy) {
  const AppConfig config = app_config_with_assets(embedded_front_end());
  expect_table_serves_folder(embedded_front_end(), ORDANEX_FRONT_END_DIR, config.content_security_policy);
  // "/" is not a key of its own; serve_asset answers it with the entry page.
  const AssetResponse page = serve_asset(embedded_front_end(), "/", config.content_security_policy);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, read_bytes(fs::path(ORDANEX_FRONT_END_DIR) / "index.html")) << "the root is the entry page";
}

TEST(AssetTableTest, PathsOutsideTheTableAreNotFound) {
  // Each path is close to a real key but not equal to it: different case, no leading slash, a
  // trailing slash, a folder, a dot-dot segment, a query string. Lookup is exact, so none of them
  // is normalized.
  for (const char* path : {"/INDEX.HTML", "index.html", "/index.html/", "/assets", "/../index.html",
                           "/assets/app-0001.js?x=1", "/missing.png"}) {
    const AssetResponse response = serve_asset(fixture_assets(), path, "default-src 'self'");
    EXPECT_EQ(response.status, 404) << path;
    EXPECT_EQ(header(response, "Content-Security-Policy"), "<none>") << path;
  }
}

TEST(AssetTableTest, DamagedBlobIsAnErrorNotGarbage) {
  // These bytes are not a valid Brotli stream; the decoder must report failure rather than return
  // partial output.
  static constexpr std::uint8_t kNotBrotli[] = {0xff, 0xff, 0xff, 0x00, 0x12};
  const EmbeddedAsset damaged{"/x.js", "text/javascript", kNotBrotli};
  const Result<std::string> bytes = decompress_asset(damaged);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_TRUE(bytes.error().is<errors::Internal>());
  // A valid stream cut short is damaged too.
  const EmbeddedAsset& whole = *fixture_assets().find("/assets/app-0001.js");
  // Drops the last two bytes of a real blob, so the stream ends early and decompress_asset must
  // fail.
  const EmbeddedAsset cut{whole.key, whole.content_type, whole.blob.first(whole.blob.size() - 2)};
  EXPECT_FALSE(decompress_asset(cut).has_value());
}

TEST(AssetTableTest, ScriptHashesCompleteTheScriptDirective) {
  // The function splices these in as text.
  const std::string_view hashes[] = {"'sha256-A'", "'sha256-B'"};
  struct Case {
    const char* policy;
    std::span<const std::string_view> hashes;
    const char* expected;
  };
  // Cases: hashes appended to script-src at the end or in the middle of the policy, a directive
  // added when there is none, an empty span leaving the policy unchanged, and a directive whose
  // name only contains "script-src".
  const Case cases[] = {
      {"default-src 'self'; script-src 'self'", hashes, "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'"},
      {"script-src 'self'; style-src 'self'", hashes, "script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self'"},
      {"default-src 'self'", hashes, "default-src 'self'; script-src 'sha256-A' 'sha256-B'"},
      {"default-src 'self'; script-src 'self'", {}, "default-src 'self'; script-src 'self'"},
      // A directive whose name merely contains "script-src" is not the one.
      {"x-script-src a; script-src 'self'", std::span(hashes).first(1), "x-script-src a; script-src 'self' 'sha256-A'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(policy_with_script_hashes(c.policy, c.hashes), c.expected) << c.policy;
  }
}

TEST(AssetTableTest, ContentTypeFollowsTheExtension) {
  struct Case {
    const char* key;
    const char* type;
  };
  // Extensions compare case-insensitively (.JS), and a dot in a folder name does not count as an
  // extension (/dir.v2/file).
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},     {"/a/b.JS", "text/javascript; charset=utf-8"},
      {"/s.css", "text/css; charset=utf-8"},           {"/logo.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},                {"/f.woff2", "font/woff2"},
      {"/f.woff", "font/woff"},                        {"/dir.v2/file", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},   {"/x.exe", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for_key(c.key), c.type) << c.key;
}

// The embedder refuses an entry page that the policy would break.
TEST(AssetEmbedderTest, RefusesInlineScriptOrStyleInHtml) {
  struct Case {
    const char* html;
    bool accepted;
  };
  // External scripts, a stylesheet link and a style attribute pass; an inline script element in
  // any letter case, or an inline style element, makes the tool fail.
  const Case cases[] = {
      {"<html><head><script defer src=\"/a.js\"></script></head></html>", true},
      {"<html><head><link rel=\"stylesheet\" href=\"/a.css\"></head><body style=\"x\"></body></html>", true},
      {"<html><script>alert(1)</script></html>", false},
      {"<html><SCRIPT type=\"module\">x()</SCRIPT></html>", false},
      {"<html><style>body{}</style></html>", false},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case, so that an out.cpp from an earlier case cannot satisfy the
    // existence check.
    testing::TempDir dir;
    dir.write("site/index.html", c.html);
    // Runs the embedder with the source folder, the output file and a third argument "table". The
    // paths are single-quoted for the shell and error output is discarded.
    const std::string command = std::string(ORDANEX_EMBED_TOOL) + " '" + (dir / "site").string() + "' '" +
                                (dir / "out.cpp").string() + "' table 2>/dev/null";
    // std::system returns a platform-specific status, so only zero versus nonzero is compared.
    const int status = std::system(command.c_str());
    EXPECT_EQ(status == 0, c.accepted) << c.html;
    // A refused page must also leave no output file behind.
    EXPECT_EQ(fs::exists(dir / "out.cpp"), c.accepted) << c.html;
  }
}

}  // namespace
}  // namespace ordanex
