#pragma once
// A file system without a no-replace rename and without hard links, as
// exFAT or FAT through FUSE and network or cloud mounts are (header only;
// for tests).

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "fs/forwarding_file_system.hpp"

namespace ordanex::testing {

// Refuses renameat2's RENAME_NOREPLACE with EINVAL and every link with
// `link_error` (EPERM, EOPNOTSUPP or ENOSYS, as such file systems answer;
// 0 lets links through, as an older file system with links does);
// everything else, a rename that may replace among it, goes to `base`.
// Counts the refusals. Thread-safe.
class NoLinkFileSystem final : public ForwardingFileSystem {
 public:
  explicit NoLinkFileSystem(int link_error = EPERM, FileSystem& base = real_file_system())
      : ForwardingFileSystem(base), link_error_(link_error) {}

  OsStatus rename(const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode) override {
    if (mode == RenameMode::kReplace) return ForwardingFileSystem::rename(from, to, mode);
    ++refused_renames_;
    return std::unexpected(EINVAL);
  }
  OsStatus link(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (link_error_ == 0) return ForwardingFileSystem::link(from, to);
    ++refused_links_;
    return std::unexpected(link_error_);
  }

  int refused_renames() const { return refused_renames_.load(); }
  int refused_links() const { return refused_links_.load(); }

 private:
  int link_error_;
  std::atomic<int> refused_renames_{0};
  std::atomic<int> refused_links_{0};
};

}  // namespace ordanex::testing
