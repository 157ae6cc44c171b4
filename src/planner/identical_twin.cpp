#include "planner/identical_twin.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

namespace ordanex {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Fills `buffer` from `fd` at `offset` as far as the file allows; the count
// read, or none on a read error.
std::optional<std::size_t> read_at(FileSystem& fs, int fd, std::span<std::byte> buffer, off_t offset) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto got = fs.pread(fd, buffer.subspan(filled), offset + static_cast<off_t>(filled));
    if (!got) return std::nullopt;
    if (*got == 0) break;
    filled += *got;
  }
  return filled;
}

bool is_regular_of_size(const OsResult<struct stat>& info, std::uint64_t size) {
  return info && S_ISREG(info->st_mode) && static_cast<std::uint64_t>(info->st_size) == size;
}

}  // namespace

bool is_identical_twin(std::string_view source, std::uint64_t source_size, std::string_view destination,
                       FileSystem& fs) {
  const std::filesystem::path to(destination);
  if (!is_regular_of_size(fs.lstat(to), source_size)) return false;
  auto theirs = fs.open(to, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (!theirs) return false;
  auto ours = fs.open(std::filesystem::path(source), O_RDONLY | O_CLOEXEC);
  if (!ours) return false;
  // The files as opened, in case either changed since the look-up.
  if (!is_regular_of_size(fs.fstat(theirs->get()), source_size) ||
      !is_regular_of_size(fs.fstat(ours->get()), source_size)) {
    return false;
  }
  auto mine = std::make_unique_for_overwrite<std::byte[]>(kChunk);
  auto other = std::make_unique_for_overwrite<std::byte[]>(kChunk);
  for (std::uint64_t offset = 0;;) {
    const auto a = read_at(fs, ours->get(), {mine.get(), kChunk}, static_cast<off_t>(offset));
    const auto b = read_at(fs, theirs->get(), {other.get(), kChunk}, static_cast<off_t>(offset));
    if (!a || !b || *a != *b) return false;
    if (*a == 0) return offset == source_size;
    if (std::memcmp(mine.get(), other.get(), *a) != 0) return false;
    offset += *a;
  }
}

}  // namespace ordanex
