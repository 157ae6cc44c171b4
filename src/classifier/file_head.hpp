#pragma once
// A file opened once for classification, with its first bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "fs/read_file.hpp"

namespace ordanex {

struct FileHead {
  ReadOnlyFile file;   // stays open for further reads of the same file
  std::string bytes;   // the first bytes, at most the limit it was read with
  bool whole = false;  // `bytes` is the whole file (as far as its size on opening says)
};

// Opens the regular file at `path` (open_regular_readonly) and reads its
// first `limit` bytes with positional reads. The size the open file reports
// ends the reading: a file of 100 bytes costs one read, an empty one none,
// with no further read to confirm the end. Errors as open_regular_readonly,
// then error_from_errno(path, ...) for a failed read. Thread-safe.
Result<FileHead> read_file_head(const std::filesystem::path& path, std::size_t limit,
                                FileSystem& fs = real_file_system());

// The first `limit` bytes of the head's file (all of it when shorter): from
// the bytes already read when they cover them, else read on from where they
// end, on the same descriptor, until `limit` or the end of the file.
Result<std::string> read_file_prefix(const FileHead& head, std::uint64_t limit, FileSystem& fs = real_file_system());

}  // namespace ordanex
