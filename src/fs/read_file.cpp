#include "fs/read_file.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <span>

#include "base/text.hpp"

namespace ordanex {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

std::span<std::byte> writable_bytes(std::string& buffer, std::size_t from) {
  return std::as_writable_bytes(std::span(buffer.data() + from, buffer.size() - from));
}

}  // namespace

Result<ReadOnlyFile> open_regular_readonly(const std::filesystem::path& path, FileSystem& fs) {
  auto fd = fs.open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (!fd) return fail(error_from_errno(path, fd.error()));
  auto info = fs.fstat(fd->get());
  if (!info) return fail(error_from_errno(path, info.error()));
  if (S_ISDIR(info->st_mode)) return fail(error_from_errno(path, EISDIR));
  if (!S_ISREG(info->st_mode)) {
    return fail(error_from_io(path, SourceError::custom_io("not a regular file")));
  }
  return ReadOnlyFile{std::move(*fd), *info, path};
}

Result<std::string> read_range(const ReadOnlyFile& file, std::uint64_t offset, std::size_t max_bytes, FileSystem& fs) {
  std::string buffer(max_bytes, '\0');
  std::size_t filled = 0;
  while (filled < max_bytes) {
    auto n = fs.pread(file.fd.get(), writable_bytes(buffer, filled), static_cast<off_t>(offset + filled));
    if (!n) return fail(error_from_errno(file.path, n.error()));
    if (*n == 0) break;
    filled += *n;
  }
  buffer.resize(filled);
  return buffer;
}

Result<std::string> read_at_most(const ReadOnlyFile& file, std::size_t max_bytes, FileSystem& fs) {
  return read_range(file, 0, max_bytes, fs);
}

Result<std::string> read_file_bytes(const std::filesystem::path& path, FileSystem& fs) {
  auto file = open_regular_readonly(path, fs);
  if (!file) return fail(std::move(file.error()));
  std::string content;
  // One chunk beyond the size fstat gave, so the common case ends with a
  // single read that finds the end of file; a file that grew keeps going.
  content.resize(static_cast<std::size_t>(std::max<off_t>(file->info.st_size, 0)) + kReadChunk);
  std::size_t filled = 0;
  while (true) {
    if (filled == content.size()) content.resize(content.size() + kReadChunk);
    auto n = fs.read(file->fd.get(), writable_bytes(content, filled));
    if (!n) return fail(error_from_errno(path, n.error()));
    if (*n == 0) break;
    filled += *n;
  }
  content.resize(filled);
  return content;
}

Result<std::string> read_file_text(const std::filesystem::path& path, FileSystem& fs) {
  auto content = read_file_bytes(path, fs);
  if (content && !is_valid_utf8(*content)) {
    return fail(error_from_io(path, SourceError::custom_io("stream did not contain valid UTF-8")));
  }
  return content;
}

}  // namespace ordanex
