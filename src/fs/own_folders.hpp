#pragma once
// The folders the program keeps its own files in, known by identity
// (device and inode), so that no walk, run or chosen folder reaches them
// through a link, a bind mount or another spelling.

#include <sys/stat.h>

#include <filesystem>
#include <unordered_map>
#include <vector>

#include "base/app_error.hpp"
#include "fs/file_identity.hpp"
#include "fs/file_system.hpp"
#include "fs/folder_place.hpp"

namespace ordanex {

class OwnFolders {
 public:
  struct Folder {
    std::filesystem::path path;  // as it was added
    bool takes_files = false;    // runs place files in it (the vault): only a source there is refused
  };
  // What holds a folder: the own folder, and whether it is that folder itself.
  struct Hit {
    const Folder* folder = nullptr;
    bool itself = false;
    explicit operator bool() const { return folder != nullptr; }
  };

  // Adds `folder` as it stands now (links followed). One that does not
  // stand, or is not a folder, is left out: nothing lies inside it. A folder
  // added again keeps its first entry, unless this one does not take files.
  void add(const std::filesystem::path& folder, bool takes_files = false, FileSystem& fs = real_file_system());
  bool empty() const { return folders_.empty(); }
  // How many folders were added, each counted once.
  std::size_t size() const { return folders_.size(); }

  // The own folder whose identity `info` has; null when none. One hash
  // look-up: cheap enough for every folder of a walk. Pure.
  const Folder* find(const struct stat& info) const {
    if (folders_.empty()) return nullptr;
    auto found = folders_.find(file_id_of(info));
    return found == folders_.end() ? nullptr : &found->second;
  }

  // The own folder `folder` is, or lies inside (the nearest one); with
  // `placing`, folders that take files are passed over. A `folder` that
  // does not stand is looked at from its nearest parent that does; one
  // that is a file, from its folder. Climbs by ".." (locate_folder), so the
  // spelling does not matter. Thread-safe as far as the file system is.
  Hit holding(const std::filesystem::path& folder, FileSystem& fs = real_file_system(), bool placing = false) const;
  // The same for a folder already located. Pure.
  Hit holding(const FolderPlace& place, bool placing = false) const;

 private:
  std::unordered_map<FileId, Folder, FileIdHash> folders_;
};

// InvalidInput naming `path` and the own folder it is or lies in, ending
// with `what_then` ("choose another folder", "nothing was moved").
AppError own_folder_error(const std::filesystem::path& path, const OwnFolders::Hit& hit, std::string_view what_then);

}  // namespace ordanex
