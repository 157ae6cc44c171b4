#include "fs/folder_place.hpp"

namespace ordanex {
namespace {

// Far deeper than any real folder; ends the climb should the kernel ever
// answer ".." with a folder never seen before without end.
constexpr std::size_t kMaxDepth = 4096;

}  // namespace

FolderPlace locate_folder(const std::filesystem::path& folder, const struct stat& info, FileSystem& fs) {
  FolderPlace place{file_id_of(info), {}};
  std::filesystem::path climb = folder;
  FileId below = place.folder;
  while (place.above.size() < kMaxDepth) {
    climb /= "..";
    auto parent = fs.stat(climb);
    if (!parent) break;
    const FileId id = file_id_of(*parent);
    if (id == below) break;  // "/" is its own parent
    place.above.push_back(id);
    below = id;
  }
  return place;
}

}  // namespace ordanex
