/*
 * Reads regular files whole or in ranges through the FileSystem interface, for both bytes and
 * UTF-8 text. open_regular_readonly opens and checks the file type, and every read then goes
 * through the returned ReadOnlyFile. Whole reads grow the buffer from the fstat size up to a cap
 * and report EFBIG past it. Running out of memory comes back as ENOMEM instead of an exception.
 */
#include "fs/read_file.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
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
  // O_NONBLOCK keeps the open itself from waiting on a FIFO or device; the type check below then
  // refuses anything not regular.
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
  // pread may return fewer bytes than asked, so the loop repeats at the advanced offset; 0 means
  // end of file, and the result is then shorter than max_bytes.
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

namespace {

// Sized up front from fstat only this far: a sparse or lying size must not
// decide how much memory one read takes.
constexpr std::size_t kMaxPresize = 8 * 1024 * 1024;

// Reads to the end of `file`; EFBIG once more than `max_bytes` turn up.
Result<std::string> read_to_end_unguarded(const ReadOnlyFile& file, std::size_t max_bytes, FileSystem& fs) {
  // A negative st_size counts as 0; a stated size over the cap fails before anything is read.
  const auto stated = static_cast<std::uint64_t>(std::max<off_t>(file.info.st_size, 0));
  if (stated > max_bytes) return fail(error_from_errno(file.path, EFBIG));
  std::string content;
  // One chunk beyond the size fstat gave, so the common case ends with a
  // single read that finds the end of file; a file that grew keeps going.
  content.resize(static_cast<std::size_t>(std::min<std::uint64_t>(stated, kMaxPresize)) + kReadChunk);
  std::size_t filled = 0;
  while (true) {
    // Grows by half the current size, and by at least one chunk, up to max_bytes + kReadChunk.
    // With a cap of 100000 and a stated size of 0: 65536, then 131072, and once that is full,
    // filled exceeds the cap and the read stops with EFBIG.
    if (filled == content.size()) {
      if (filled > max_bytes) return fail(error_from_errno(file.path, EFBIG));
      const std::size_t limit = max_bytes + kReadChunk;  // one chunk past the cap proves the file too large
      content.resize(std::min(limit, content.size() + std::max(kReadChunk, content.size() / 2)));
    }
    auto n = fs.read(file.fd.get(), writable_bytes(content, filled));
    if (!n) return fail(error_from_errno(file.path, n.error()));
    if (*n == 0) break;
    filled += *n;
  }
  // Catches a file whose end lies between the cap and the last growth step.
  if (filled > max_bytes) return fail(error_from_errno(file.path, EFBIG));
  content.resize(filled);
  return content;
}

// As read_to_end_unguarded; running out of memory (an uncapped read of a
// huge file) is ENOMEM, never an exception.
Result<std::string> read_to_end(const ReadOnlyFile& file, std::size_t max_bytes, FileSystem& fs) {
  try {
    return read_to_end_unguarded(file, max_bytes, fs);
  } catch (const std::bad_alloc&) {
    return fail(error_from_errno(file.path, ENOMEM));
  } catch (const std::length_error&) {
    return fail(error_from_errno(file.path, ENOMEM));
  }
}

Result<std::string> checked_text(const std::filesystem::path& path, Result<std::string> content) {
  // A failed read passes through with its own error; only content that was read is checked.
  if (content && !is_valid_utf8(*content)) {
    return fail(error_from_io(path, SourceError::custom_io("stream did not contain valid UTF-8")));
  }
  return content;
}

}  // namespace

Result<std::string> read_file_bytes(const std::filesystem::path& path, FileSystem& fs) {
  auto file = open_regular_readonly(path, fs);
  if (!file) return fail(std::move(file.error()));
  // Leaves room for the cap plus one chunk in read_to_end_unguarded, which would overflow at the
  // full size_t maximum.
  return read_to_end(*file, std::numeric_limits<std::size_t>::max() - kReadChunk, fs);
}

Result<std::string> read_file_bytes_capped(const std::filesystem::path& path, std::size_t max_bytes, FileSystem& fs) {
  auto file = open_regular_readonly(path, fs);
  if (!file) return fail(std::move(file.error()));
  return read_to_end(*file, max_bytes, fs);
}

Result<std::string> read_open_file_capped(const ReadOnlyFile& file, std::size_t max_bytes, FileSystem& fs) {
  return read_to_end(file, max_bytes, fs);
}

Result<std::string> read_file_text_capped(const std::filesystem::path& path, std::size_t max_bytes, FileSystem& fs) {
  return checked_text(path, read_file_bytes_capped(path, max_bytes, fs));
}

Result<std::string> read_file_text(const std::filesystem::path& path, FileSystem& fs) {
  return checked_text(path, read_file_bytes(path, fs));
}

Result<bool> same_file_content(const std::filesystem::path& a, const std::filesystem::path& b, FileSystem& fs) {
  auto first = open_regular_readonly(a, fs);
  if (!first) return fail(std::move(first.error()));
  auto second = open_regular_readonly(b, fs);
  if (!second) return fail(std::move(second.error()));
  // Files of different stated size are unequal without any read.
  if (first->info.st_size != second->info.st_size) return false;
  constexpr std::size_t kChunk = 1 << 20;
  for (std::uint64_t offset = 0;; offset += kChunk) {
    auto x = read_range(*first, offset, kChunk, fs);
    if (!x) return fail(std::move(x.error()));
    auto y = read_range(*second, offset, kChunk, fs);
    if (!y) return fail(std::move(y.error()));
    if (*x != *y) return false;
    // Equal chunks of equal-size files end together; a file of exactly 1 MiB takes one more round,
    // where both reads come back empty and 0 < kChunk returns true.
    if (x->size() < kChunk) return true;
  }
}

}  // namespace ordanex
