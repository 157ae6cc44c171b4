#include "fs/own_folders.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace ordanex {

void OwnFolders::add(const std::filesystem::path& folder, bool takes_files, FileSystem& fs) {
  if (folder.empty()) return;
  auto info = fs.stat(folder);
  if (!info || !S_ISDIR(info->st_mode)) return;
  auto [entry, added] = folders_.try_emplace(file_id_of(*info), Folder{folder, takes_files});
  if (!added && !takes_files) entry->second.takes_files = false;
}

OwnFolders::Hit OwnFolders::holding(const std::filesystem::path& folder, FileSystem& fs, bool placing) const {
  if (folders_.empty() || folder.empty()) return {};
  std::filesystem::path standing = folder;
  auto info = fs.stat(standing);
  while (!info || !S_ISDIR(info->st_mode)) {
    const std::filesystem::path parent = standing.parent_path();
    if (parent.empty() || parent == standing) return {};
    standing = parent;
    info = fs.stat(standing);
  }
  Hit hit = holding(locate_folder(standing, *info, fs), placing);
  if (standing != folder) hit.itself = false;
  return hit;
}

OwnFolders::Hit OwnFolders::holding(const FolderPlace& place, bool placing) const {
  auto counts = [&](const FileId& id) -> const Folder* {
    auto found = folders_.find(id);
    if (found == folders_.end() || (placing && found->second.takes_files)) return nullptr;
    return &found->second;
  };
  if (const Folder* own = counts(place.folder)) return Hit{own, true};
  for (const FileId& above : place.above) {
    if (const Folder* own = counts(above)) return Hit{own, false};
  }
  return {};
}

AppError own_folder_error(const std::filesystem::path& path, const OwnFolders::Hit& hit, std::string_view what_then) {
  const std::string shown = decode_utf8_lossy(path.native());
  if (hit.itself) {
    return invalid_input(
        fmt::format("'{}' is Ordanex's own folder, where it keeps its own files: {}", shown, what_then));
  }
  return invalid_input(fmt::format("'{}' lies inside Ordanex's own folder '{}', where it keeps its own files: {}",
                                   shown, decode_utf8_lossy(hit.folder->path.native()), what_then));
}

}  // namespace ordanex
