#include "classifier/file_head.hpp"

#include <algorithm>
#include <span>

namespace ordanex {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Reads into `buffer` from its current size up to `limit` bytes or the end
// of the file. Reaching `known_size` (the size fstat gave) counts as the end,
// without a read to confirm it; each read asks for one byte past that size,
// so a file that has grown since shows it and is read on to its real end.
Status read_on(const ReadOnlyFile& file, std::string& buffer, std::uint64_t limit, std::uint64_t known_size,
               FileSystem& fs) {
  bool grew = false;
  while (buffer.size() < limit) {
    if (buffer.size() >= known_size && !grew) break;
    const std::size_t filled = buffer.size();
    const std::uint64_t target = grew ? limit : std::min(limit, known_size + 1);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(target - filled, kChunk));
    buffer.resize(filled + want);
    auto n = fs.pread(file.fd.get(), std::as_writable_bytes(std::span(buffer.data() + filled, want)),
                      static_cast<off_t>(filled));
    if (!n) {
      buffer.resize(filled);
      return fail(error_from_errno(file.path, n.error()));
    }
    buffer.resize(filled + *n);
    if (*n == 0) break;
    if (buffer.size() > known_size) grew = true;
  }
  return {};
}

std::uint64_t size_of(const ReadOnlyFile& file) {
  return static_cast<std::uint64_t>(std::max<off_t>(file.info.st_size, 0));
}

}  // namespace

Result<FileHead> read_file_head(const std::filesystem::path& path, std::size_t limit, FileSystem& fs) {
  auto opened = open_regular_readonly(path, fs);
  if (!opened) return fail(std::move(opened.error()));
  FileHead head{.file = std::move(*opened)};
  const std::uint64_t size = size_of(head.file);
  head.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limit, size + 1)));
  if (auto read = read_on(head.file, head.bytes, limit, size, fs); !read) return fail(std::move(read.error()));
  head.whole = head.bytes.size() < limit;
  return head;
}

Result<std::string> read_file_prefix(const FileHead& head, std::uint64_t limit, FileSystem& fs) {
  if (head.whole || limit <= head.bytes.size()) {
    return head.bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(limit, head.bytes.size())));
  }
  std::string prefix;
  prefix.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limit, size_of(head.file) + 1)));
  prefix.append(head.bytes);
  if (auto read = read_on(head.file, prefix, limit, size_of(head.file), fs); !read) {
    return fail(std::move(read.error()));
  }
  return prefix;
}

}  // namespace ordanex
