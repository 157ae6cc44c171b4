#pragma once
// The file system of the kill rounds (tests only): every call is counted,
// and the process dies by SIGKILL just before a chosen one, so a kill lands
// between any two system calls. An unkilled run can also keep each call
// (what it was, its paths, the bytes a write was given), to tell afterwards
// which part of the run a call number fell in.

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fs/file_system.hpp"

namespace ordanex::kill_testing {

// One call of an unkilled run.
struct TracedCall {
  FsOp op;
  std::filesystem::path path;         // none for a call on an open file
  std::filesystem::path second_path;  // the destination of rename and link
  std::filesystem::path file;         // for a call on an open file, the path it was opened with here
  std::string written;                // the bytes a write was given
};

class KillingFileSystem final : public FileSystem {
 public:
  // Kills the process just before call number `kill_at` (0: never). With
  // `trace`, call number k goes to (*trace)[k - 1].
  KillingFileSystem(FileSystem& base, long kill_at, std::vector<TracedCall>* trace = nullptr)
      : base_(base), kill_at_(kill_at), trace_(trace) {}
  long calls() const { return calls_; }

  OsResult<UniqueFd> open(const std::filesystem::path& p, int flags, mode_t mode) override {
    tick(FsOp::kOpen, p);
    auto fd = base_.open(p, flags, mode);
    // A reused descriptor number simply takes the newer path.
    if (fd && trace_ != nullptr) files_[fd->get()] = p;
    return fd;
  }
  OsResult<std::size_t> read(int fd, std::span<std::byte> b) override {
    tick_on(FsOp::kRead, fd);
    return base_.read(fd, b);
  }
  OsResult<std::size_t> pread(int fd, std::span<std::byte> b, off_t o) override {
    tick_on(FsOp::kPread, fd);
    return base_.pread(fd, b, o);
  }
  OsResult<std::size_t> write(int fd, std::span<const std::byte> b) override {
    tick_on(FsOp::kWrite, fd, b);
    return base_.write(fd, b);
  }
  OsResult<std::size_t> copy_file_range(int in, int out, std::size_t n) override {
    tick_on(FsOp::kCopyFileRange, out);
    return base_.copy_file_range(in, out, n);
  }
  OsStatus fsync(int fd) override {
    tick_on(FsOp::kFsync, fd);
    return base_.fsync(fd);
  }
  OsResult<struct stat> fstat(int fd) override {
    tick_on(FsOp::kFstat, fd);
    return base_.fstat(fd);
  }
  OsStatus fchmod(int fd, mode_t mode) override {
    tick_on(FsOp::kFchmod, fd);
    return base_.fchmod(fd, mode);
  }
  OsStatus futimens(int fd, const struct timespec (&times)[2]) override {
    tick_on(FsOp::kFutimens, fd);
    return base_.futimens(fd, times);
  }
  OsResult<struct stat> stat(const std::filesystem::path& p) override {
    tick(FsOp::kStat, p);
    return base_.stat(p);
  }
  OsResult<struct stat> lstat(const std::filesystem::path& p) override {
    tick(FsOp::kLstat, p);
    return base_.lstat(p);
  }
  OsResult<EntryStatus> lstat_born(const std::filesystem::path& p) override {
    tick(FsOp::kLstat, p);
    return base_.lstat_born(p);
  }
  OsStatus rename(const std::filesystem::path& a, const std::filesystem::path& b, RenameMode mode) override {
    tick(FsOp::kRename, a, b);
    return base_.rename(a, b, mode);
  }
  OsStatus link(const std::filesystem::path& a, const std::filesystem::path& b) override {
    tick(FsOp::kLink, a, b);
    return base_.link(a, b);
  }
  OsStatus unlink(const std::filesystem::path& p) override {
    tick(FsOp::kUnlink, p);
    return base_.unlink(p);
  }
  OsStatus mkdir(const std::filesystem::path& p, mode_t mode) override {
    tick(FsOp::kMkdir, p);
    return base_.mkdir(p, mode);
  }
  OsStatus rmdir(const std::filesystem::path& p) override {
    tick(FsOp::kRmdir, p);
    return base_.rmdir(p);
  }
  OsResult<std::vector<std::string>> list_dir(const std::filesystem::path& p) override {
    tick(FsOp::kListDir, p);
    return base_.list_dir(p);
  }
  OsStatus sync_dir(const std::filesystem::path& p) override {
    tick(FsOp::kSyncDir, p);
    return base_.sync_dir(p);
  }
  OsStatus flock(int fd, int operation) override {
    tick_on(FsOp::kFlock, fd);
    return base_.flock(fd, operation);
  }
  OsStatus syncfs(int fd) override {
    tick_on(FsOp::kSyncfs, fd);
    return base_.syncfs(fd);
  }
  OsStatus access(const std::filesystem::path& p, int mode) override {
    tick(FsOp::kAccess, p);
    return base_.access(p, mode);
  }
  OsResult<struct statvfs> statvfs(const std::filesystem::path& p) override {
    tick(FsOp::kStatvfs, p);
    return base_.statvfs(p);
  }
  OsResult<struct statfs> statfs(const std::filesystem::path& p) override {
    tick(FsOp::kStatfs, p);
    return base_.statfs(p);
  }

 private:
  void tick(FsOp op, const std::filesystem::path& path, const std::filesystem::path& second = {}) {
    if (++calls_ == kill_at_) ::kill(::getpid(), SIGKILL);
    if (trace_ != nullptr) trace_->push_back(TracedCall{op, path, second, {}, {}});
  }
  void tick_on(FsOp op, int fd, std::span<const std::byte> written = {}) {
    if (++calls_ == kill_at_) ::kill(::getpid(), SIGKILL);
    if (trace_ == nullptr) return;
    const auto file = files_.find(fd);
    trace_->push_back(TracedCall{op,
                                 {},
                                 {},
                                 file == files_.end() ? std::filesystem::path() : file->second,
                                 std::string(reinterpret_cast<const char*>(written.data()), written.size())});
  }
  FileSystem& base_;
  long kill_at_;
  std::vector<TracedCall>* trace_;
  std::map<int, std::filesystem::path> files_;  // descriptors opened here, while tracing
  long calls_ = 0;
};

}  // namespace ordanex::kill_testing
