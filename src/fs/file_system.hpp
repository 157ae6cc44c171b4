#pragma once
// The one seam between the core and the file system.

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/refused_placing.hpp"
#include "fs/unique_fd.hpp"

namespace ordanex {

// A system call's outcome: the value, or the errno it failed with.
template <typename T>
using OsResult = std::expected<T, int>;
using OsStatus = std::expected<void, int>;

// Every call of the seam, so a test double can single one out.
enum class FsOp {
  kOpen,
  kRead,
  kPread,
  kWrite,
  kCopyFileRange,
  kFsync,
  kFstat,
  kFchmod,
  kFutimens,
  kStat,
  kLstat,
  kRename,
  kLink,
  kUnlink,
  kMkdir,
  kRmdir,
  kListDir,
  kSyncDir,
  kFlock,
  kSyncfs,
  kAccess,
  kStatvfs,
  kRealpath,
  kStatfs,
};
std::string_view fs_op_name(FsOp op);

// What lstat tells of an entry, with the moment its file was made where the
// file system keeps one (a birth time, in ns since the epoch): a freed inode
// number handed to a new file comes with a new birth time.
struct EntryStatus {
  struct stat info {};
  std::optional<std::int64_t> born_ns;
};

enum class RenameMode {
  kReplace,    // an existing destination is replaced in the same step (rename(2))
  kNoReplace,  // EEXIST when the destination exists; EINVAL where the file system cannot check
};

// Low-level access to files, one virtual call per system call, so the safe
// primitives above it can be run against injected faults. Errors are errnos,
// never exceptions; no call interprets a path beyond handing it to the
// system. Calls interrupted by a signal are restarted, so EINTR never comes
// back. Implementations must be safe to call from several threads at once.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // open(2); O_CLOEXEC is the caller's to add.
  virtual OsResult<UniqueFd> open(const std::filesystem::path& path, int flags, mode_t mode = 0) = 0;
  // One read(2)/pread(2): 0 at end of file, possibly fewer bytes than asked.
  virtual OsResult<std::size_t> read(int fd, std::span<std::byte> buffer) = 0;
  virtual OsResult<std::size_t> pread(int fd, std::span<std::byte> buffer, off_t offset) = 0;
  // One write(2): may write fewer bytes than given.
  virtual OsResult<std::size_t> write(int fd, std::span<const std::byte> bytes) = 0;
  // One copy_file_range(2) from the current offsets of both descriptors: 0 at
  // end of file. EXDEV, EINVAL, ENOSYS, EOPNOTSUPP and EPERM tell the caller
  // to copy with read and write instead.
  virtual OsResult<std::size_t> copy_file_range(int fd_in, int fd_out, std::size_t length) = 0;
  virtual OsStatus fsync(int fd) = 0;
  virtual OsResult<struct stat> fstat(int fd) = 0;
  virtual OsStatus fchmod(int fd, mode_t mode) = 0;
  // futimens(2): times[0] is the access time, times[1] the modification time.
  virtual OsStatus futimens(int fd, const struct timespec (&times)[2]) = 0;

  // stat follows a final symbolic link, lstat describes the link itself.
  virtual OsResult<struct stat> stat(const std::filesystem::path& path) = 0;
  virtual OsResult<struct stat> lstat(const std::filesystem::path& path) = 0;
  // lstat with the birth time where the file system keeps one (statx). The
  // default is this file system's own lstat, with no birth time.
  virtual OsResult<EntryStatus> lstat_born(const std::filesystem::path& path);
  virtual OsStatus rename(const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode) = 0;
  // A hard link; never replaces `to` (EEXIST).
  virtual OsStatus link(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual OsStatus unlink(const std::filesystem::path& path) = 0;
  virtual OsStatus mkdir(const std::filesystem::path& path, mode_t mode) = 0;
  virtual OsStatus rmdir(const std::filesystem::path& path) = 0;
  // The names in a folder, without "." and "..", in no particular order.
  // Names are bytes; nothing is decoded.
  virtual OsResult<std::vector<std::string>> list_dir(const std::filesystem::path& path) = 0;
  // Flushes a folder's entries (a rename or a new file in it) to stable storage.
  virtual OsStatus sync_dir(const std::filesystem::path& path) = 0;
  // flock(2) on an open descriptor (LOCK_EX, LOCK_SH, LOCK_UN, | LOCK_NB).
  // Locks belong to the open file, so two descriptors of one file opened
  // separately exclude each other also inside one process. The default goes
  // straight to the system, so older implementations need not provide it.
  virtual OsStatus flock(int fd, int operation);
  // syncfs(2): flushes everything written to the file system that holds the
  // open file `fd`. Default: straight to the system.
  virtual OsStatus syncfs(int fd);
  // faccessat(2) with the effective ids: whether this process may use `path`
  // as `mode` (R_OK, W_OK, X_OK) asks; EROFS on a read-only file system.
  // Default: straight to the system.
  virtual OsStatus access(const std::filesystem::path& path, int mode);
  // statvfs(2): the size and free space of the file system holding `path`.
  // Default: straight to the system.
  virtual OsResult<struct statvfs> statvfs(const std::filesystem::path& path);
  // realpath(3): the absolute path of `path` with every link followed and
  // every "." and ".." settled; fails (ENOENT, ENOTDIR, ELOOP, EACCES...)
  // unless all of it exists. Default: straight to the system.
  virtual OsResult<std::filesystem::path> realpath(const std::filesystem::path& path);
  // statfs(2): the kind of file system holding `path` (f_type). Default:
  // straight to the system.
  virtual OsResult<struct statfs> statfs(const std::filesystem::path& path);

  // What this file system refused of the faster ways to place a file, per
  // device (rename_noreplace_os keeps it). Each instance keeps its own, so a
  // test double's refusals never reach the real file system.
  RefusedPlacing& refused_placing() { return refused_placing_; }

 private:
  RefusedPlacing refused_placing_;
};

// The real file system, straight onto the system calls. One instance for the
// whole process; stateless, so safe from every thread.
FileSystem& real_file_system();

}  // namespace ordanex
