#include "state/own_changes.hpp"

#include <fcntl.h>

namespace ordanex {
namespace {

std::string plain(std::string_view text) {
  std::string out = std::filesystem::path(text).lexically_normal().native();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

void OwnChanges::made(const std::filesystem::path& path) {
  std::string key = plain(path.native());
  std::lock_guard lock(mutex_);
  made_.insert(std::move(key));
}

void OwnChanges::gone(const std::filesystem::path& path) {
  std::string key = plain(path.native());
  std::lock_guard lock(mutex_);
  gone_.insert(std::move(key));
}

bool OwnChanges::was_made(std::string_view path) const {
  const std::string key = plain(path);
  std::lock_guard lock(mutex_);
  return made_.contains(key);
}

bool OwnChanges::was_gone(std::string_view path) const {
  const std::string key = plain(path);
  std::lock_guard lock(mutex_);
  return gone_.contains(key);
}

void OwnChanges::forget() {
  std::unordered_set<std::string> made;
  std::unordered_set<std::string> gone;
  {
    std::lock_guard lock(mutex_);
    made.swap(made_);
    gone.swap(gone_);
  }
  // A run of many files leaves many paths: they are freed outside the lock.
}

OsResult<UniqueFd> MarkingFileSystem::open(const std::filesystem::path& path, int flags, mode_t mode) {
  if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0) own_.made(path);
  return base_.open(path, flags, mode);
}

OsResult<std::size_t> MarkingFileSystem::read(int fd, std::span<std::byte> buffer) { return base_.read(fd, buffer); }

OsResult<std::size_t> MarkingFileSystem::pread(int fd, std::span<std::byte> buffer, off_t offset) {
  return base_.pread(fd, buffer, offset);
}

OsResult<std::size_t> MarkingFileSystem::write(int fd, std::span<const std::byte> bytes) {
  return base_.write(fd, bytes);
}

OsResult<std::size_t> MarkingFileSystem::copy_file_range(int fd_in, int fd_out, std::size_t length) {
  return base_.copy_file_range(fd_in, fd_out, length);
}

OsStatus MarkingFileSystem::fsync(int fd) { return base_.fsync(fd); }

OsResult<struct stat> MarkingFileSystem::fstat(int fd) { return base_.fstat(fd); }

OsStatus MarkingFileSystem::fchmod(int fd, mode_t mode) { return base_.fchmod(fd, mode); }

OsStatus MarkingFileSystem::futimens(int fd, const struct timespec (&times)[2]) { return base_.futimens(fd, times); }

OsResult<struct stat> MarkingFileSystem::stat(const std::filesystem::path& path) { return base_.stat(path); }

OsResult<struct stat> MarkingFileSystem::lstat(const std::filesystem::path& path) { return base_.lstat(path); }

OsResult<EntryStatus> MarkingFileSystem::lstat_born(const std::filesystem::path& path) {
  return base_.lstat_born(path);
}

OsStatus MarkingFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to,
                                   RenameMode mode) {
  own_.gone(from);
  own_.made(to);
  return base_.rename(from, to, mode);
}

OsStatus MarkingFileSystem::link(const std::filesystem::path& from, const std::filesystem::path& to) {
  own_.made(from);
  own_.made(to);
  return base_.link(from, to);
}

OsStatus MarkingFileSystem::unlink(const std::filesystem::path& path) {
  own_.gone(path);
  return base_.unlink(path);
}

OsStatus MarkingFileSystem::mkdir(const std::filesystem::path& path, mode_t mode) {
  own_.made(path);
  return base_.mkdir(path, mode);
}

OsStatus MarkingFileSystem::rmdir(const std::filesystem::path& path) {
  own_.gone(path);
  return base_.rmdir(path);
}

OsResult<std::vector<std::string>> MarkingFileSystem::list_dir(const std::filesystem::path& path) {
  return base_.list_dir(path);
}

OsStatus MarkingFileSystem::sync_dir(const std::filesystem::path& path) { return base_.sync_dir(path); }

OsStatus MarkingFileSystem::flock(int fd, int operation) { return base_.flock(fd, operation); }

OsStatus MarkingFileSystem::syncfs(int fd) { return base_.syncfs(fd); }

OsStatus MarkingFileSystem::access(const std::filesystem::path& path, int mode) { return base_.access(path, mode); }

OsResult<struct statvfs> MarkingFileSystem::statvfs(const std::filesystem::path& path) { return base_.statvfs(path); }

OsResult<std::filesystem::path> MarkingFileSystem::realpath(const std::filesystem::path& path) {
  return base_.realpath(path);
}

}  // namespace ordanex
