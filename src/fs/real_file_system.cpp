// The real file system: each call of the seam is one system call, restarted
// when a signal interrupts it.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fs/file_system.hpp"

namespace ordanex {
namespace {

// Runs `call` until it ends with anything but EINTR; gives its last result
// (-1 with errno set on failure).
template <typename Call>
auto retry_on_eintr(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

OsStatus status_of(int result) {
  if (result == -1) return std::unexpected(errno);
  return {};
}

struct timespec time_of(const struct statx_timestamp& at) {
  return {static_cast<time_t>(at.tv_sec), static_cast<long>(at.tv_nsec)};
}

// The parts of struct stat that statx gives with STATX_BASIC_STATS.
struct stat stat_of(const struct statx& x) {
  struct stat info {};
  info.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  info.st_ino = static_cast<ino_t>(x.stx_ino);
  info.st_mode = x.stx_mode;
  info.st_nlink = x.stx_nlink;
  info.st_uid = x.stx_uid;
  info.st_gid = x.stx_gid;
  info.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
  info.st_size = static_cast<off_t>(x.stx_size);
  info.st_blksize = static_cast<blksize_t>(x.stx_blksize);
  info.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
  info.st_atim = time_of(x.stx_atime);
  info.st_mtim = time_of(x.stx_mtime);
  info.st_ctim = time_of(x.stx_ctime);
  return info;
}

class RealFileSystem final : public FileSystem {
 public:
  OsResult<UniqueFd> open(const std::filesystem::path& path, int flags, mode_t mode) override {
    const int fd = retry_on_eintr([&] { return ::open(path.c_str(), flags, mode); });
    if (fd == -1) return std::unexpected(errno);
    return UniqueFd(fd);
  }

  OsResult<std::size_t> read(int fd, std::span<std::byte> buffer) override {
    const ssize_t n = retry_on_eintr([&] { return ::read(fd, buffer.data(), buffer.size()); });
    if (n == -1) return std::unexpected(errno);
    return static_cast<std::size_t>(n);
  }

  OsResult<std::size_t> pread(int fd, std::span<std::byte> buffer, off_t offset) override {
    const ssize_t n = retry_on_eintr([&] { return ::pread(fd, buffer.data(), buffer.size(), offset); });
    if (n == -1) return std::unexpected(errno);
    return static_cast<std::size_t>(n);
  }

  OsResult<std::size_t> write(int fd, std::span<const std::byte> bytes) override {
    const ssize_t n = retry_on_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n == -1) return std::unexpected(errno);
    return static_cast<std::size_t>(n);
  }

  OsResult<std::size_t> copy_file_range(int fd_in, int fd_out, std::size_t length) override {
    const ssize_t n = retry_on_eintr([&] { return ::copy_file_range(fd_in, nullptr, fd_out, nullptr, length, 0); });
    if (n == -1) return std::unexpected(errno);
    return static_cast<std::size_t>(n);
  }

  OsStatus fsync(int fd) override {
    return status_of(retry_on_eintr([&] { return ::fsync(fd); }));
  }

  OsResult<struct stat> fstat(int fd) override {
    struct stat info {};
    if (::fstat(fd, &info) == -1) return std::unexpected(errno);
    return info;
  }

  OsStatus fchmod(int fd, mode_t mode) override {
    return status_of(retry_on_eintr([&] { return ::fchmod(fd, mode); }));
  }

  OsStatus futimens(int fd, const struct timespec (&times)[2]) override {
    return status_of(retry_on_eintr([&] { return ::futimens(fd, times); }));
  }

  OsResult<struct stat> stat(const std::filesystem::path& path) override {
    struct stat info {};
    if (retry_on_eintr([&] { return ::stat(path.c_str(), &info); }) == -1) {
      return std::unexpected(errno);
    }
    return info;
  }

  OsResult<struct stat> lstat(const std::filesystem::path& path) override {
    struct stat info {};
    if (retry_on_eintr([&] { return ::lstat(path.c_str(), &info); }) == -1) {
      return std::unexpected(errno);
    }
    return info;
  }

  OsResult<EntryStatus> lstat_born(const std::filesystem::path& path) override {
    struct statx x {};
    if (retry_on_eintr([&] {
          return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &x);
        }) == -1) {
      if (errno == ENOSYS) return FileSystem::lstat_born(path);  // a kernel without statx
      return std::unexpected(errno);
    }
    EntryStatus status{stat_of(x), std::nullopt};
    if ((x.stx_mask & STATX_BTIME) != 0) {
      status.born_ns = static_cast<std::int64_t>(x.stx_btime.tv_sec) * 1'000'000'000 + x.stx_btime.tv_nsec;
    }
    return status;
  }

  OsStatus rename(const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode) override {
    const unsigned flags = mode == RenameMode::kNoReplace ? RENAME_NOREPLACE : 0;
    return status_of(retry_on_eintr([&] { return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags); }));
  }

  OsStatus link(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return status_of(retry_on_eintr([&] { return ::link(from.c_str(), to.c_str()); }));
  }

  OsStatus unlink(const std::filesystem::path& path) override {
    return status_of(retry_on_eintr([&] { return ::unlink(path.c_str()); }));
  }

  OsStatus mkdir(const std::filesystem::path& path, mode_t mode) override {
    return status_of(retry_on_eintr([&] { return ::mkdir(path.c_str(), mode); }));
  }

  OsStatus rmdir(const std::filesystem::path& path) override {
    return status_of(retry_on_eintr([&] { return ::rmdir(path.c_str()); }));
  }

  OsResult<std::vector<std::string>> list_dir(const std::filesystem::path& path) override {
    const int fd =
        retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK); });
    if (fd == -1) return std::unexpected(errno);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    std::vector<std::string> names;
    int error = 0;
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        error = errno;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    if (error != 0) return std::unexpected(error);
    return names;
  }

  OsStatus sync_dir(const std::filesystem::path& path) override {
    const int fd =
        retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK); });
    if (fd == -1) return std::unexpected(errno);
    const UniqueFd owner(fd);
    return status_of(retry_on_eintr([&] { return ::fsync(fd); }));
  }
};

}  // namespace

FileSystem& real_file_system() {
  static RealFileSystem instance;
  return instance;
}

}  // namespace ordanex
