#pragma once
// Where the folders chosen for one deorganize run stand on disk, whatever
// their spelling, and the order to walk them in so that a folder chosen
// inside another one is seen as part of that one.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <unordered_map>
#include <vector>

#include "fs/file_identity.hpp"
#include "fs/file_system.hpp"
#include "fs/folder_place.hpp"

namespace ordanex {

// The folders the walks of one run have entered, each with the index of
// the root whose walk entered it.
using WalkedFolders = std::unordered_map<FileId, std::size_t, FileIdHash>;

// The spelling a run goes by for `root` (root_spelling: where "." or ".."
// parts really lead), so that no path the run records runs through a folder
// it may remove ("tree/sub/.." while "tree/sub" goes, or "sub-link/.." while
// the folder sub-link points to goes). `root` as given when that spelling
// does not lead to the folder `place` describes.
std::filesystem::path plain_spelling(const std::filesystem::path& root, const FolderPlace& place, FileSystem& fs);

// The order to walk roots in: every root that has no other chosen folder
// above it, in the given order, then the roots that do, those with fewer
// folders above them first (and in the given order among equals). A folder
// is thus walked before any chosen folder inside it, and the walk that
// enters an inner folder claims it. Pure.
std::vector<std::size_t> walk_order(const std::vector<FolderPlace>& places);

}  // namespace ordanex
