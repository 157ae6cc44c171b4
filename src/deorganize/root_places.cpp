/*
 * Gives each chosen root the spelling a run records and the order its walks go in; plain_spelling
 * checks identity on disk, while walk_order only compares the above lists each FolderPlace
 * carries.
 */
#include "deorganize/root_places.hpp"

#include <algorithm>

#include "fs/root_spelling.hpp"

namespace ordanex {
std::filesystem::path plain_spelling(const std::filesystem::path& root, const FolderPlace& place, FileSystem& fs) {
  std::filesystem::path plain = root_spelling(root, fs);
  auto info = fs.stat(plain);
  // A failed stat, or a spelling that leads to another folder, keeps the root as given.
  if (!info || file_id_of(*info) != place.folder) return root;
  return plain;
}

std::vector<std::size_t> walk_order(const std::vector<FolderPlace>& places) {
  auto inside_another = [&](std::size_t r) {
    return std::any_of(places.begin(), places.end(), [&](const FolderPlace& other) {
      return std::find(places[r].above.begin(), places[r].above.end(), other.folder) != places[r].above.end();
    });
  };
  std::vector<std::size_t> outer;
  std::vector<std::size_t> inner;
  // Example: with B given first and A among B's above, A lands in outer and B in inner, so the
  // order is A then B.
  for (std::size_t r = 0; r < places.size(); ++r) (inside_another(r) ? inner : outer).push_back(r);
  std::stable_sort(inner.begin(), inner.end(),
                   [&](std::size_t a, std::size_t b) { return places[a].above.size() < places[b].above.size(); });
  outer.insert(outer.end(), inner.begin(), inner.end());
  return outer;
}

}  // namespace ordanex
