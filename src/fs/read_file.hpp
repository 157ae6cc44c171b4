#pragma once
// Reading files without ever blocking on a FIFO or device.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "fs/unique_fd.hpp"

namespace ordanex {

// A regular file open for reading, with its metadata as of the moment it was
// opened (the descriptor's fstat, so it describes the very file read).
struct ReadOnlyFile {
  UniqueFd fd;
  struct stat info {};
  std::filesystem::path path;
};

// Opens `path` for reading (O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_NOCTTY) and keeps
// it only if it is a regular file. A folder gives Io with EISDIR; a FIFO,
// socket or device gives Io "not a regular file" at once, without waiting
// for a writer. Other failures as error_from_errno(path, ...). Follows a
// final symbolic link. Thread-safe.
Result<ReadOnlyFile> open_regular_readonly(const std::filesystem::path& path, FileSystem& fs = real_file_system());

// Reads up to `max_bytes` starting at byte `offset`; fewer only at end of
// file. Positional reads: never moves the descriptor's offset, so several
// threads may read one file at once. Errors name the file's path.
Result<std::string> read_range(const ReadOnlyFile& file, std::uint64_t offset, std::size_t max_bytes,
                               FileSystem& fs = real_file_system());
// The first `max_bytes` bytes of the file (all of it when shorter).
Result<std::string> read_at_most(const ReadOnlyFile& file, std::size_t max_bytes, FileSystem& fs = real_file_system());

// The whole content of the regular file at `path`, as raw bytes (the string
// is a byte buffer, not checked as text). Errors as open_regular_readonly,
// then error_from_errno(path, ...) for a failed read. Reads to the end of
// file, not just the size fstat gave; the buffer grows with what is read,
// never sized beforehand from a size fstat gave beyond a few MiB. Thread-safe.
Result<std::string> read_file_bytes(const std::filesystem::path& path, FileSystem& fs = real_file_system());

// As read_file_bytes, and the content must be valid UTF-8: otherwise
// Io{path, "stream did not contain valid UTF-8"}. A byte order mark is kept
// as it is. Thread-safe.
Result<std::string> read_file_text(const std::filesystem::path& path, FileSystem& fs = real_file_system());

// As read_file_bytes, for files that have no business being large (the
// stores of the configuration and data folders): a file of more than
// `max_bytes` bytes, by its size or by what a read finds, gives Io{path,
// EFBIG} ("File too large (os error 27)") without reading it, and no
// buffer is ever larger than `max_bytes` plus one chunk. Thread-safe.
Result<std::string> read_file_bytes_capped(const std::filesystem::path& path, std::size_t max_bytes,
                                           FileSystem& fs = real_file_system());
// The same for a file already open (read from its current offset), so a
// caller that locked or checked the descriptor reads that very file.
Result<std::string> read_open_file_capped(const ReadOnlyFile& file, std::size_t max_bytes,
                                          FileSystem& fs = real_file_system());
// read_file_bytes_capped, then the UTF-8 check of read_file_text.
Result<std::string> read_file_text_capped(const std::filesystem::path& path, std::size_t max_bytes,
                                          FileSystem& fs = real_file_system());

// Whether the regular files `a` and `b` hold the same bytes. Errors as
// open_regular_readonly's and read_range's, naming the file that could not
// be read. Thread-safe.
Result<bool> same_file_content(const std::filesystem::path& a, const std::filesystem::path& b,
                               FileSystem& fs = real_file_system());

}  // namespace ordanex
