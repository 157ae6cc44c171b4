#include "fs/file_numbering.hpp"

#include <cerrno>
#include <cstdint>

namespace ordanex {
namespace {

// f_type is compared in its low 32 bits: where it is a signed 32-bit
// field, the network file systems' numbers come back negative.
constexpr std::uint32_t kExfatMagic = 0x2011BAB0;
constexpr std::uint32_t kFuseMagic = 0x65735546;
constexpr std::uint32_t kCifsMagic = 0xFF534D42;  // a cifs mount
constexpr std::uint32_t kSmb2Magic = 0xFE534D42;  // an SMB2 or SMB3 mount of newer kernels
constexpr std::uint32_t kSmbMagic = 0x517B;       // the old smbfs

}  // namespace

bool numbers_files_anew(const std::filesystem::path& path, FileSystem& fs) {
  if (!path.is_absolute()) return false;
  // A folder not made yet, or removed since, is on the disk of the nearest
  // folder above it that stands.
  std::filesystem::path folder = path.parent_path();
  auto info = fs.statfs(folder);
  while (!info && (info.error() == ENOENT || info.error() == ENOTDIR) && folder.has_relative_path()) {
    folder = folder.parent_path();
    info = fs.statfs(folder);
  }
  if (!info) return false;
  const auto type = static_cast<std::uint32_t>(info->f_type);
  return type == static_cast<std::uint32_t>(kFatMagic) || type == kExfatMagic || type == kFuseMagic ||
         type == kCifsMagic || type == kSmb2Magic || type == kSmbMagic;
}

Numbering numbering_at(const std::filesystem::path& path, FileSystem& fs) {
  return numbers_files_anew(path, fs) ? Numbering::kAnew : Numbering::kStable;
}

}  // namespace ordanex
