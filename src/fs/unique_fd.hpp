#pragma once
// Sole ownership of one open file descriptor.

#include <unistd.h>

#include <utility>

namespace ordanex {

// Owns a file descriptor and closes it when it goes out of scope. Move-only;
// -1 means "holds nothing". The close in the destructor ignores its result:
// callers that need to know a write reached the disk fsync before letting go.
// Not thread-safe as an object, like any value; the descriptor itself may be
// used from several threads.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }

  // Closes the held descriptor (if any) and takes `fd`. Linux releases the
  // descriptor even when close() reports EINTR, so close is never retried.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace ordanex
