#include "fs/file_numbering.hpp"

#include <cerrno>

namespace ordanex {
namespace {

constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kFuseMagic = 0x65735546;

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
  const auto type = static_cast<long>(info->f_type);
  return type == kFatMagic || type == kExfatMagic || type == kFuseMagic;
}

Numbering numbering_at(const std::filesystem::path& path, FileSystem& fs) {
  return numbers_files_anew(path, fs) ? Numbering::kAnew : Numbering::kStable;
}

}  // namespace ordanex
