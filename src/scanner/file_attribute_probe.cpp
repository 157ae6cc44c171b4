/*
 * Gives Linux answers to attribute questions from the entry's name and its lstat data. Hidden
 * means the name starts with a dot, and a reparse point means a symbolic link. The placeholder
 * question costs a system call only for a regular file with a size and no blocks: then the file
 * system type is checked for FUSE. attributes_at asks through the open folder; attributes(path)
 * opens the path with O_PATH first. A single static instance serves every caller.
 */
#include "scanner/file_attribute_probe.hpp"

#include <fcntl.h>
#include <sys/statfs.h>

#include "fs/unique_fd.hpp"

namespace ordanex {
namespace {

// FUSE_SUPER_MAGIC from <linux/magic.h>, spelled out to keep kernel headers out.
constexpr decltype(statfs::f_type) kFuseSuperMagic = 0x65735546;

// This is the cheap check from stat data, done before any system call.
bool claims_content_without_blocks(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_size > 0 && info.st_blocks == 0;
}

bool on_fuse(int fd) {
  struct statfs fs_info {};
  // If fstatfs fails, the file is treated as not on FUSE, so it is not a placeholder.
  return ::fstatfs(fd, &fs_info) == 0 && fs_info.f_type == kFuseSuperMagic;
}

FileAttributes from_name_and_stat(std::string_view name, const struct stat& info) {
  FileAttributes attributes;
  attributes.hidden = name.starts_with('.');
  attributes.reparse_point = S_ISLNK(info.st_mode);
  return attributes;
}

class LinuxFileAttributeProbe final : public FileAttributeProbe {
 public:
  FileAttributes attributes_at(int folder_fd, std::string_view name, const struct stat& info) const override {
    FileAttributes attributes = from_name_and_stat(name, info);
    // && short-circuits, so the folder's file system is only asked about blocks-less files with a
    // size.
    attributes.cloud_placeholder = claims_content_without_blocks(info) && on_fuse(folder_fd);
    return attributes;
  }

  bool hidden_or_system_at(int, std::string_view name, const struct stat& info) const override {
    return from_name_and_stat(name, info).hidden_or_system();
  }

  std::optional<FileAttributes> attributes(const std::string& path) const override {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    // The name is the text after the last slash: "/home/u/.profile" gives ".profile", and a path
    // without a slash is used whole.
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    FileAttributes attributes = from_name_and_stat(name, info);
    if (claims_content_without_blocks(info)) {
      // O_PATH: asks the file system without opening the content, which on
      // a sync client could start a download.
      UniqueFd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      // If the open fails, the file is reported as no placeholder.
      attributes.cloud_placeholder = fd.valid() && on_fuse(fd.get());
    }
    return attributes;
  }
};

}  // namespace

const FileAttributeProbe& linux_file_attribute_probe() {
  // A function-local static is built once; C++ makes its first-call initialisation happen exactly
  // once even when several threads race.
  static const LinuxFileAttributeProbe probe;
  return probe;
}

}  // namespace ordanex
