/*
 * Writes a span through the FileSystem seam, trimming off each write's count until nothing is
 * left.
 */
#include "fs/write_all.hpp"

#include <cerrno>

namespace ordanex {

OsStatus write_all(FileSystem& fs, int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    auto written = fs.write(fd, bytes);
    if (!written) return std::unexpected(written.error());
    if (*written == 0) return std::unexpected(ENOSPC);
    bytes = bytes.subspan(*written);
  }
  return {};
}

}  // namespace ordanex
