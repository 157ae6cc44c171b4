#pragma once
// The file system of the kill rounds (tests only): every call is counted,
// and the process dies by SIGKILL just before a chosen one, so a kill lands
// between any two system calls. An unkilled run can also keep the path of
// each call, to tell afterwards which part of the run a call number fell in.

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fs/file_system.hpp"

namespace ordanex::kill_testing {

class KillingFileSystem final : public FileSystem {
 public:
  // Kills the process just before call number `kill_at` (0: never). With
  // `trace`, call number k's path goes to (*trace)[k - 1]; calls on an open
  // file have none.
  KillingFileSystem(FileSystem& base, long kill_at, std::vector<std::filesystem::path>* trace = nullptr)
      : base_(base), kill_at_(kill_at), trace_(trace) {}
  long calls() const { return calls_; }

  OsResult<UniqueFd> open(const std::filesystem::path& p, int flags, mode_t mode) override {
    tick(p);
    return base_.open(p, flags, mode);
  }
  OsResult<std::size_t> read(int fd, std::span<std::byte> b) override {
    tick();
    return base_.read(fd, b);
  }
  OsResult<std::size_t> pread(int fd, std::span<std::byte> b, off_t o) override {
    tick();
    return base_.pread(fd, b, o);
  }
  OsResult<std::size_t> write(int fd, std::span<const std::byte> b) override {
    tick();
    return base_.write(fd, b);
  }
  OsResult<std::size_t> copy_file_range(int in, int out, std::size_t n) override {
    tick();
    return base_.copy_file_range(in, out, n);
  }
  OsStatus fsync(int fd) override {
    tick();
    return base_.fsync(fd);
  }
  OsResult<struct stat> fstat(int fd) override {
    tick();
    return base_.fstat(fd);
  }
  OsStatus fchmod(int fd, mode_t mode) override {
    tick();
    return base_.fchmod(fd, mode);
  }
  OsStatus futimens(int fd, const struct timespec (&times)[2]) override {
    tick();
    return base_.futimens(fd, times);
  }
  OsResult<struct stat> stat(const std::filesystem::path& p) override {
    tick(p);
    return base_.stat(p);
  }
  OsResult<struct stat> lstat(const std::filesystem::path& p) override {
    tick(p);
    return base_.lstat(p);
  }
  OsStatus rename(const std::filesystem::path& a, const std::filesystem::path& b, RenameMode mode) override {
    tick(a);
    return base_.rename(a, b, mode);
  }
  OsStatus link(const std::filesystem::path& a, const std::filesystem::path& b) override {
    tick(a);
    return base_.link(a, b);
  }
  OsStatus unlink(const std::filesystem::path& p) override {
    tick(p);
    return base_.unlink(p);
  }
  OsStatus mkdir(const std::filesystem::path& p, mode_t mode) override {
    tick(p);
    return base_.mkdir(p, mode);
  }
  OsStatus rmdir(const std::filesystem::path& p) override {
    tick(p);
    return base_.rmdir(p);
  }
  OsResult<std::vector<std::string>> list_dir(const std::filesystem::path& p) override {
    tick(p);
    return base_.list_dir(p);
  }
  OsStatus sync_dir(const std::filesystem::path& p) override {
    tick(p);
    return base_.sync_dir(p);
  }
  OsStatus flock(int fd, int operation) override {
    tick();
    return base_.flock(fd, operation);
  }
  OsStatus syncfs(int fd) override {
    tick();
    return base_.syncfs(fd);
  }

 private:
  void tick(const std::filesystem::path& path = {}) {
    if (++calls_ == kill_at_) ::kill(::getpid(), SIGKILL);
    if (trace_ != nullptr) trace_->push_back(path);
  }
  FileSystem& base_;
  long kill_at_;
  std::vector<std::filesystem::path>* trace_;
  long calls_ = 0;
};

}  // namespace ordanex::kill_testing
