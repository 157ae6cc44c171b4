/*
 * Holds the default FileSystem calls that wrap POSIX functions and return errno through OsResult
 * or OsStatus, and gives each FsOp a name. flock, statvfs and statfs retry while a signal
 * interrupts them. syncfs, access and realpath make one attempt. The default lstat_born uses lstat
 * and reports no birth time.
 */
#include "fs/file_system.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace ordanex {
namespace {

// What `call` fills in, asked again while a signal cuts it short.
template <typename Info, typename Call>
OsResult<Info> filled_in(Call call) {
  // Starts zeroed, and is returned only once `call` succeeds.
  Info info{};
  int result = 0;
  // Only EINTR is retried. Any other failure ends the loop with its errno.
  do {
    result = call(&info);
  } while (result == -1 && errno == EINTR);
  if (result == -1) return std::unexpected(errno);
  return info;
}

}  // namespace

std::string_view fs_op_name(FsOp op) {
  switch (op) {
    case FsOp::kOpen: return "open";
    case FsOp::kRead: return "read";
    case FsOp::kPread: return "pread";
    case FsOp::kWrite: return "write";
    case FsOp::kCopyFileRange: return "copy_file_range";
    case FsOp::kFsync: return "fsync";
    case FsOp::kFstat: return "fstat";
    case FsOp::kFchmod: return "fchmod";
    case FsOp::kFutimens: return "futimens";
    case FsOp::kStat: return "stat";
    case FsOp::kLstat: return "lstat";
    case FsOp::kRename: return "rename";
    case FsOp::kLink: return "link";
    case FsOp::kUnlink: return "unlink";
    case FsOp::kMkdir: return "mkdir";
    case FsOp::kRmdir: return "rmdir";
    case FsOp::kListDir: return "list_dir";
    case FsOp::kSyncDir: return "sync_dir";
    case FsOp::kFlock: return "flock";
    case FsOp::kSyncfs: return "syncfs";
    case FsOp::kAccess: return "access";
    case FsOp::kStatvfs: return "statvfs";
    case FsOp::kRealpath: return "realpath";
    case FsOp::kStatfs: return "statfs";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer.
  return "unknown";
}

OsResult<EntryStatus> FileSystem::lstat_born(const std::filesystem::path& path) {
  auto info = lstat(path);
  if (!info) return std::unexpected(info.error());
  // With no birth time, births_agree and is_recorded_file treat the birth as unknown, which never
  // refutes a match.
  return EntryStatus{*info, std::nullopt};
}

OsStatus FileSystem::flock(int fd, int operation) {
  int result = 0;
  do {
    result = ::flock(fd, operation);
  } while (result == -1 && errno == EINTR);
  if (result == -1) return std::unexpected(errno);
  return {};
}

OsStatus FileSystem::syncfs(int fd) {
  if (::syncfs(fd) == -1) return std::unexpected(errno);
  return {};
}

OsStatus FileSystem::access(const std::filesystem::path& path, int mode) {
  // AT_EACCESS checks against the effective user and group ids, not the real ones.
  if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == -1) return std::unexpected(errno);
  return {};
}

OsResult<struct statvfs> FileSystem::statvfs(const std::filesystem::path& path) {
  return filled_in<struct statvfs>([&](struct statvfs* info) { return ::statvfs(path.c_str(), info); });
}

OsResult<struct statfs> FileSystem::statfs(const std::filesystem::path& path) {
  return filled_in<struct statfs>([&](struct statfs* info) { return ::statfs(path.c_str(), info); });
}

OsResult<std::filesystem::path> FileSystem::realpath(const std::filesystem::path& path) {
  // With a null buffer, realpath allocates the result with malloc. The unique_ptr hands it to free
  // on every return.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(errno);
  return std::filesystem::path(resolved.get());
}

}  // namespace ordanex
