/*
 * Makes removed folders again, parents before children. Only absolute entries are kept, and they
 * are sorted by how many components they have, so a listed parent is made before its children. A
 * missing parent that is not listed comes from create_dir_all with kUnrecordedFolderMode.
 */
#include "undo/removed_folders.hpp"

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "fs/folders.hpp"
#include "undo/undo_entry.hpp"

namespace ordanex {
namespace {

std::size_t component_count(const std::filesystem::path& path) {
  return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

// mkdir(2) gives the mode less the umask: the recorded bits are set again
// on the open folder.
bool make_folder(const std::filesystem::path& path, mode_t mode, FileSystem& fs) {
  if (!fs.mkdir(path, mode)) return false;
  auto folder = fs.open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A failed open or fchmod is ignored, and the folder still counts as made.
  if (folder) (void)fs.fchmod(folder->get(), mode);
  return true;
}

}  // namespace

std::uint64_t make_removed_dirs_again(const std::vector<RemovedDir>& removed, FileSystem& fs) {
  std::vector<const RemovedDir*> dirs;
  for (const RemovedDir& dir : removed) {
    if (std::filesystem::path(dir.path).is_absolute()) dirs.push_back(&dir);
  }
  // The sort is stable, so equal depths keep list order; /a/b has three components and comes
  // before /a/b/c, which has four.
  std::stable_sort(dirs.begin(), dirs.end(), [](const RemovedDir* a, const RemovedDir* b) {
    return component_count(a->path) < component_count(b->path);
  });
  std::uint64_t made = 0;
  for (const RemovedDir* dir : dirs) {
    const std::filesystem::path path(dir->path);
    // lstat, so a link or a file already at the path counts as present and is left alone.
    if (fs.lstat(path)) continue;
    const std::filesystem::path parent = path.parent_path();
    if (!fs.stat(parent) && !create_dir_all(parent, kUnrecordedFolderMode, fs)) continue;
    // Only the 07777 bits are kept, so a recorded 040755 gives 0755.
    const mode_t mode = dir->mode ? static_cast<mode_t>(*dir->mode & 07777) : kUnrecordedFolderMode;
    if (make_folder(path, mode, fs)) ++made;
  }
  return made;
}

}  // namespace ordanex
