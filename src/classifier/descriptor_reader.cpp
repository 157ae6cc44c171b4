/*
 * Serves positional reads of one open file from three sources in turn: the head handed in, the
 * single kept block, and pread on the descriptor. read loops over the request, copying whatever
 * head or block covers and refilling the block only when neither does. pread_into notes the end at
 * a short read and, after an error, stops every later read.
 */
#include "classifier/descriptor_reader.hpp"

#include <algorithm>
#include <cstring>
#include <span>

namespace ordanex {

DescriptorReader::DescriptorReader(const ReadOnlyFile& file, std::string_view head, bool head_is_whole, FileSystem& fs)
    : file_(file),
      head_(head),
      fs_(fs),
      size_(static_cast<std::uint64_t>(std::max<off_t>(file.info.st_size, 0))),
      end_(head_is_whole ? head.size() : UINT64_MAX) {}

std::size_t DescriptorReader::copy_from(std::string_view bytes, std::uint64_t bytes_at, std::uint64_t offset,
                                        std::byte* out, std::size_t length) const {
  // Zero means bytes holds nothing at offset, also when bytes is empty; read then tries the next
  // source.
  if (offset < bytes_at || offset >= bytes_at + bytes.size()) return 0;
  const auto from = static_cast<std::size_t>(offset - bytes_at);
  const std::size_t n = std::min(length, bytes.size() - from);
  std::memcpy(out, bytes.data() + from, n);
  return n;
}

std::size_t DescriptorReader::pread_into(std::uint64_t offset, std::byte* out, std::size_t length) {
  if (offset >= end_ || length == 0 || failed_) return 0;
  // An offset beyond INT64_MAX cannot be an off_t, so it reads as past the end.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return 0;
  auto n = fs_.pread(file_.fd.get(), std::span(out, length), static_cast<off_t>(offset));
  if (!n) {
    failed_ = true;
    return 0;
  }
  // E.g. asking 1000 bytes at 196000 and getting 608 sets end_ to 196608.
  if (*n < length) end_ = offset + *n;
  return *n;
}

std::size_t DescriptorReader::read(std::uint64_t offset, std::byte* out, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const std::uint64_t at = offset + done;
    std::size_t n = copy_from(head_, 0, at, out + done, length - done);
    if (n == 0) n = copy_from(block_, block_at_, at, out + done, length - done);
    if (n == 0) {
      if (at >= end_ || failed_) break;  // keeps the block for later reads
      const std::size_t want = length - done;
      if (want >= kBlockBytes) {
        // A large request is read straight into the caller's buffer.
        n = pread_into(at, out + done, want);
        if (n == 0) break;
      } else {
        // A block no larger than the file's known size calls for, plus one
        // byte so a file that grew shows it.
        std::size_t block = kBlockBytes;
        // E.g. a recorded size of 1000 and at of 500 give a block of 501 bytes.
        if (at < size_) block = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, size_ - at + 1));
        block_.resize(block);
        block_at_ = at;
        const std::size_t got = pread_into(at, reinterpret_cast<std::byte*>(block_.data()), block);
        block_.resize(got);
        if (got == 0) break;
        // The next pass copies from the new block.
        continue;
      }
    }
    done += n;
  }
  return done;
}

}  // namespace ordanex
