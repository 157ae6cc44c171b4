/*
 * Records the program's own folders by file identity (from stat) and by bare folder name, and
 * answers which own folder holds a given path. holding() climbs from the path to the nearest
 * folder that stands, asks locate_folder for that folder's identity and those above it, and checks
 * them against the identity table first. Only when that finds nothing does it follow links with
 * realpath and compare each part of the path with the added names.
 */
#include "fs/own_folders.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"

namespace ordanex {

void OwnFolders::add(const std::filesystem::path& folder, bool takes_files, FileSystem& fs) {
  if (folder.empty()) return;
  auto info = fs.stat(folder);
  if (!info || !S_ISDIR(info->st_mode)) return;
  // try_emplace keeps the first path added under an identity; a later add without takes_files
  // clears the flag, so a folder added once as taking files and once as not counts even when
  // placing.
  auto [entry, added] = folders_.try_emplace(file_id_of(*info), Folder{folder, takes_files});
  if (!added && !takes_files) entry->second.takes_files = false;
}

void OwnFolders::add_name(std::string name) {
  if (name.empty() || named(name)) return;
  names_.push_back(std::move(name));
}

bool OwnFolders::named(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

OwnFolders::Hit OwnFolders::holding(const std::filesystem::path& folder, FileSystem& fs, bool placing) const {
  if (empty() || folder.empty()) return {};
  std::filesystem::path standing = folder;
  auto info = fs.stat(standing);
  // A missing path or a file is judged from its nearest standing parent; at the root, parent_path
  // returns the path itself and the climb stops with no hit.
  while (!info || !S_ISDIR(info->st_mode)) {
    const std::filesystem::path parent = standing.parent_path();
    if (parent.empty() || parent == standing) return {};
    standing = parent;
    info = fs.stat(standing);
  }
  Hit hit = folders_.empty() ? Hit{} : holding(locate_folder(standing, *info, fs), placing);
  if (hit) {
    // A hit found from a parent can never be the asked folder itself.
    if (standing != folder) hit.itself = false;
    return hit;
  }
  if (names_.empty()) return {};
  // Where the folder really lies: what stands with every link followed,
  // and below it the names not made yet, as written.
  std::filesystem::path where = fs.realpath(standing).value_or(standing);
  // Rejoins the part below the standing folder that does not exist yet, so its names are still
  // compared.
  if (standing != folder) where /= folder.lexically_relative(standing);
  return named_holding(where.lexically_normal());
}

OwnFolders::Hit OwnFolders::named_holding(const std::filesystem::path& where) const {
  Hit hit;
  std::filesystem::path prefix;
  for (const std::filesystem::path& part : where) {
    prefix /= part;
    // A later matching part overwrites an earlier one, so the deepest name wins: in
    // /a/app.id/b/app.id the hit is the whole path.
    if (named(part.native())) hit.folder = prefix;
  }
  if (hit) hit.itself = hit.folder == where;
  return hit;
}

OwnFolders::Hit OwnFolders::holding(const FolderPlace& place, bool placing) const {
  auto counts = [&](const FileId& id) -> const Folder* {
    auto found = folders_.find(id);
    // When placing, a folder that takes files does not count, and the search goes on to the
    // folders above it.
    if (found == folders_.end() || (placing && found->second.takes_files)) return nullptr;
    return &found->second;
  };
  if (const Folder* own = counts(place.folder)) return Hit{own->path, true};
  for (const FileId& above : place.above) {
    if (const Folder* own = counts(above)) return Hit{own->path, false};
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
                                   shown, decode_utf8_lossy(hit.folder.native()), what_then));
}

}  // namespace ordanex
