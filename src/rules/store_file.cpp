/*
 * Reads a rule file only after stat finds something at the path, so a missing file and an
 * unreadable one give different results. An unreadable file is renamed aside with a warning
 * logged.
 */
#include "rules/store_file.hpp"

#include "base/log.hpp"
#include "fs/read_file.hpp"
#include "fs/set_aside.hpp"

namespace ordanex::rules_detail {

StoreText read_store_text(const std::filesystem::path& path, FileSystem& fs) {
  if (!fs.stat(path)) return {};
  auto text = read_file_text_capped(path, kMaxRuleFileBytes, fs);
  // A failed or oversized read still counts as existing, just without text.
  if (!text) return {.exists = true, .text = std::nullopt};
  return {.exists = true, .text = std::move(*text)};
}

Status set_aside_store(const std::filesystem::path& path, std::string_view target, FileSystem& fs) {
  auto moved = set_aside_file(path, fs);
  if (!moved) return fail(std::move(moved.error()));
  log::warn(target, "unreadable rule file set aside",
            {log::field("path", path.string()), log::field("to", moved->string())});
  return {};
}

}  // namespace ordanex::rules_detail
