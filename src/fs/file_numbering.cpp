#include "fs/file_numbering.hpp"

namespace ordanex {
namespace {

constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kFuseMagic = 0x65735546;

}  // namespace

bool numbers_files_anew(const std::filesystem::path& path, FileSystem& fs) {
  if (!path.is_absolute()) return false;
  auto info = fs.statfs(path.parent_path());
  if (!info) return false;
  const auto type = static_cast<long>(info->f_type);
  return type == kFatMagic || type == kExfatMagic || type == kFuseMagic;
}

}  // namespace ordanex
