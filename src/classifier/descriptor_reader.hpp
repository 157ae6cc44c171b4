#pragma once
// Buffered positional reads of a file already open, for the metadata
// readers: they get the bytes they ask for without the file being opened
// again by path and without a system call per small read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fs/file_system.hpp"
#include "fs/read_file.hpp"

namespace ordanex {

// Reads the open regular file `file` at any offset. The first bytes may be
// handed in (`head`, the file's bytes from offset 0, e.g. what the signature
// check already read): reads inside them cost nothing. Other reads go
// through `fs.pread` on the same descriptor in blocks of kBlockBytes (larger
// requests in one read), and the last block is kept. A read that comes back
// short marks the end of the file, so the end is never read twice. Never
// reads beyond what the file gives: a file that shrank while read gives
// fewer bytes, never stale or out-of-bounds ones. `head` and `file` must
// outlive the reader. `head_is_whole` says the head already ends where the
// file ended when it was read, which saves the read that would find that.
// Not thread-safe: one reader per file and thread.
class DescriptorReader {
 public:
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  DescriptorReader(const ReadOnlyFile& file, std::string_view head, bool head_is_whole = false,
                   FileSystem& fs = real_file_system());

  // Copies up to `length` bytes at `offset` into `out`; fewer only at the
  // end of the file or after a read error (then failed() is true).
  std::size_t read(std::uint64_t offset, std::byte* out, std::size_t length);

  // The size the file had when it was opened (its fstat).
  std::uint64_t size() const { return size_; }
  bool failed() const { return failed_; }
  int fd() const { return file_.fd.get(); }
  const ReadOnlyFile& file() const { return file_; }

 private:
  // Copies what the kept block holds of [offset, offset + length).
  std::size_t copy_from(std::string_view bytes, std::uint64_t bytes_at, std::uint64_t offset, std::byte* out,
                        std::size_t length) const;
  // One pread of up to `length` bytes at `offset` into `out`; notes the end.
  std::size_t pread_into(std::uint64_t offset, std::byte* out, std::size_t length);

  const ReadOnlyFile& file_;
  std::string_view head_;
  FileSystem& fs_;
  std::uint64_t size_;
  std::string block_;
  std::uint64_t block_at_ = 0;
  // Where a short read found the end; no read starts at or beyond it.
  std::uint64_t end_ = UINT64_MAX;
  bool failed_ = false;
};

}  // namespace ordanex
