#pragma once
// Where a folder stands on disk, whatever its spelling: the folder and
// every folder above it, as the kernel knows them.

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "fs/file_identity.hpp"
#include "fs/file_system.hpp"

namespace ordanex {

// A folder as the kernel knows it: the folder itself and every folder
// above it, nearest first, up to "/". A trailing slash, "..", "." or a link
// in the spelling leads to the same place.
struct FolderPlace {
  FileId folder;
  std::vector<FileId> above;
};

// The place of `folder`, whose own stat (links followed) is `info`. Each
// folder above is found by its ".." (so a link in the spelling does not
// lead astray); a folder above that cannot be read ends the list there.
// Thread-safe as far as the file system is.
FolderPlace locate_folder(const std::filesystem::path& folder, const struct stat& info, FileSystem& fs);

}  // namespace ordanex
