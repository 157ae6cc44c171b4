#pragma once
// A disk that finds names whatever their case, for tests (header only).

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "fs/forwarding_file_system.hpp"

namespace ordanex {

// Under the folder `root`, a path names the entry whose name matches it
// but for the case of its letters, when none is spelled exactly so, as on
// FAT, exFAT and most FUSE and network mounts: "b.jpg" opens, replaces or
// removes "b.JPG". A name made anew keeps the case it is given, and
// list_dir tells the names as they were made; a rename that changes only
// the case of a name does. Paths elsewhere go to `base` unchanged.
// Thread-safe as far as `base` is.
class CaseFoldingFileSystem final : public ForwardingFileSystem {
 public:
  explicit CaseFoldingFileSystem(std::filesystem::path root, FileSystem& base = real_file_system())
      : ForwardingFileSystem(base), root_(std::move(root)), base_(base) {}

  OsResult<UniqueFd> open(const std::filesystem::path& path, int flags, mode_t mode = 0) override {
    return ForwardingFileSystem::open(spelled(path), flags, mode);
  }
  OsResult<struct stat> stat(const std::filesystem::path& path) override {
    return ForwardingFileSystem::stat(spelled(path));
  }
  OsResult<struct stat> lstat(const std::filesystem::path& path) override {
    return ForwardingFileSystem::lstat(spelled(path));
  }
  OsResult<EntryStatus> lstat_born(const std::filesystem::path& path) override {
    return ForwardingFileSystem::lstat_born(spelled(path));
  }
  OsStatus rename(const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode) override {
    const std::filesystem::path source = spelled(from);
    std::filesystem::path target = spelled(to);
    // A new spelling of the same name: the entry takes it.
    if (target == source && to.filename() != source.filename()) target = target.parent_path() / to.filename();
    return ForwardingFileSystem::rename(source, target, target == source ? RenameMode::kReplace : mode);
  }
  OsStatus link(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ForwardingFileSystem::link(spelled(from), spelled(to));
  }
  OsStatus unlink(const std::filesystem::path& path) override { return ForwardingFileSystem::unlink(spelled(path)); }
  OsStatus mkdir(const std::filesystem::path& path, mode_t mode) override {
    return ForwardingFileSystem::mkdir(spelled(path), mode);
  }
  OsStatus rmdir(const std::filesystem::path& path) override { return ForwardingFileSystem::rmdir(spelled(path)); }
  OsResult<std::vector<std::string>> list_dir(const std::filesystem::path& path) override {
    return ForwardingFileSystem::list_dir(spelled(path));
  }
  OsStatus sync_dir(const std::filesystem::path& path) override {
    return ForwardingFileSystem::sync_dir(spelled(path));
  }
  OsStatus access(const std::filesystem::path& path, int mode) override {
    return ForwardingFileSystem::access(spelled(path), mode);
  }
  OsResult<struct statvfs> statvfs(const std::filesystem::path& path) override {
    return ForwardingFileSystem::statvfs(spelled(path));
  }
  OsResult<struct statfs> statfs(const std::filesystem::path& path) override {
    return ForwardingFileSystem::statfs(spelled(path));
  }
  OsResult<std::filesystem::path> realpath(const std::filesystem::path& path) override {
    return ForwardingFileSystem::realpath(spelled(path));
  }

 private:
  // `path` with each name below the root as an entry standing there spells
  // it, where one does and none is spelled as given.
  std::filesystem::path spelled(const std::filesystem::path& path) {
    auto [root_end, rest] = std::mismatch(root_.begin(), root_.end(), path.begin(), path.end());
    if (root_end != root_.end()) return path;
    std::filesystem::path found = root_;
    for (; rest != path.end(); ++rest) {
      const std::string name = rest->string();
      std::filesystem::path next = found / name;
      if (!base_.lstat(next)) {
        if (auto names = base_.list_dir(found)) {
          const auto match = std::ranges::find_if(*names, [&](const std::string& n) { return same_but_case(n, name); });
          if (match != names->end()) next = found / *match;
        }
      }
      found = std::move(next);
    }
    return found;
  }

  std::filesystem::path root_;
  FileSystem& base_;
};

}  // namespace ordanex
