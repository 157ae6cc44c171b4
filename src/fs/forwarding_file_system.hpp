/*
 * Each override passes its arguments to the wrapped file system and returns its answer untouched.
 * The calls that FileSystem implements itself (lstat_born, flock, syncfs, access, statvfs, statfs,
 * realpath) are forwarded too, so a wrapped test double sees them instead of the system defaults.
 * refused_placing is not virtual, so a wrapper keeps its own refusals, apart from those of `base`.
 */
#pragma once
// A file system that hands every call to another one, for wrappers that
// act on a few calls and pass the rest through unchanged.

#include "fs/file_system.hpp"

namespace ordanex {

// Forwards each call to `base`; a subclass overrides only the calls it
// acts on, and calls this class's version to hand them on. Thread-safe as
// far as `base` is.
class ForwardingFileSystem : public FileSystem {
 public:
  // Only a reference is kept, so `base` must outlive this object.
  explicit ForwardingFileSystem(FileSystem& base) : base_(base) {}

  // Default arguments bind to the static type: a call through FileSystem& takes that declaration's
  // default, which is also 0.
  OsResult<UniqueFd> open(const std::filesystem::path& path, int flags, mode_t mode = 0) override {
    return base_.open(path, flags, mode);
  }
  OsResult<std::size_t> read(int fd, std::span<std::byte> buffer) override { return base_.read(fd, buffer); }
  OsResult<std::size_t> pread(int fd, std::span<std::byte> buffer, off_t offset) override {
    return base_.pread(fd, buffer, offset);
  }
  OsResult<std::size_t> write(int fd, std::span<const std::byte> bytes) override { return base_.write(fd, bytes); }
  OsResult<std::size_t> copy_file_range(int fd_in, int fd_out, std::size_t length) override {
    return base_.copy_file_range(fd_in, fd_out, length);
  }
  OsStatus fsync(int fd) override { return base_.fsync(fd); }
  OsResult<struct stat> fstat(int fd) override { return base_.fstat(fd); }
  OsStatus fchmod(int fd, mode_t mode) override { return base_.fchmod(fd, mode); }
  OsStatus futimens(int fd, const struct timespec (&times)[2]) override { return base_.futimens(fd, times); }
  OsResult<struct stat> stat(const std::filesystem::path& path) override { return base_.stat(path); }
  OsResult<struct stat> lstat(const std::filesystem::path& path) override { return base_.lstat(path); }
  // This goes to base's lstat_born, so a subclass that overrides lstat alone does not change what
  // lstat_born reports; a subclass that acts on both must override both.
  OsResult<EntryStatus> lstat_born(const std::filesystem::path& path) override { return base_.lstat_born(path); }
  OsStatus rename(const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode) override {
    return base_.rename(from, to, mode);
  }
  OsStatus link(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return base_.link(from, to);
  }
  OsStatus unlink(const std::filesystem::path& path) override { return base_.unlink(path); }
  OsStatus mkdir(const std::filesystem::path& path, mode_t mode) override { return base_.mkdir(path, mode); }
  OsStatus rmdir(const std::filesystem::path& path) override { return base_.rmdir(path); }
  OsResult<std::vector<std::string>> list_dir(const std::filesystem::path& path) override {
    return base_.list_dir(path);
  }
  OsStatus sync_dir(const std::filesystem::path& path) override { return base_.sync_dir(path); }
  // Forwarding these keeps an override of them in `base` in play; the inherited defaults would go
  // straight to the system.
  OsStatus flock(int fd, int operation) override { return base_.flock(fd, operation); }
  OsStatus syncfs(int fd) override { return base_.syncfs(fd); }
  OsStatus access(const std::filesystem::path& path, int mode) override { return base_.access(path, mode); }
  OsResult<struct statvfs> statvfs(const std::filesystem::path& path) override { return base_.statvfs(path); }
  OsResult<struct statfs> statfs(const std::filesystem::path& path) override { return base_.statfs(path); }
  OsResult<std::filesystem::path> realpath(const std::filesystem::path& path) override {
    return base_.realpath(path);
  }

 private:
  // Never reseated; every forwarded call goes through it.
  FileSystem& base_;
};

}  // namespace ordanex
