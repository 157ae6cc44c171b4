#include "rules/store_file.hpp"

#include <cerrno>

#include "base/log.hpp"
#include "fs/noreplace_rename.hpp"
#include "fs/read_file.hpp"

namespace ordanex::rules_detail {

StoreText read_store_text(const std::filesystem::path& path, FileSystem& fs) {
  if (!fs.stat(path)) return {};
  auto text = read_file_text(path, fs);
  if (!text) return {.exists = true, .text = std::nullopt};
  return {.exists = true, .text = std::move(*text)};
}

Status set_aside_store(const std::filesystem::path& path, std::string_view target, FileSystem& fs) {
  const std::string stem = path.stem().string();
  constexpr int kMaxNumber = 99;
  for (int number = 0; number <= kMaxNumber; ++number) {
    const std::string name =
        number == 0 ? stem + ".invalid.json" : stem + ".invalid." + std::to_string(number) + ".json";
    const std::filesystem::path to = path.parent_path() / name;
    auto moved = rename_noreplace_os(path, to, fs);
    if (moved) {
      log::warn(target, "unreadable rule file set aside",
                {log::field("path", path.string()), log::field("to", to.string())});
      return {};
    }
    if (moved.error() != EEXIST) return fail(rename_error(path, to, moved.error(), fs));
  }
  return fail(error_from_errno(path, EEXIST));
}

}  // namespace ordanex::rules_detail
