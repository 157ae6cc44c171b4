#pragma once
// Reading and replacing the two rule files of the configuration folder.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"

namespace ordanex::rules_detail {

// The largest rule file read; a larger one is handled as unreadable.
inline constexpr std::size_t kMaxRuleFileBytes = 64 * 1024 * 1024;

// What stands at a store's path: nothing (no metadata: missing, no access),
// something that could not be read as UTF-8 text (a file larger than
// kMaxRuleFileBytes too), or its text.
struct StoreText {
  bool exists = false;
  std::optional<std::string> text;  // empty when missing or unreadable
};
StoreText read_store_text(const std::filesystem::path& path, FileSystem& fs);

// Moves an unreadable store out of the way before it is written over, so
// the user keeps what it held: to "<stem>.invalid.json", or when that is
// taken to "<stem>.invalid.1.json", ".2", ... up to 99. Never replaces a
// file. Logs WARN "unreadable rule file set aside" {path, to} on `target`.
// Fails with the rename's error (or Io EEXIST when every name is taken):
// the caller must then not write.
Status set_aside_store(const std::filesystem::path& path, std::string_view target, FileSystem& fs);

}  // namespace ordanex::rules_detail
