#pragma once
// The folders the program keeps its own files in, known by identity
// (device and inode), so that no walk, run or chosen folder reaches them
// through a link, a bind mount or another spelling; and known by name
// wherever they stand, so that a mirror of them (a FUSE mirror has its own
// device and numbers) stays out too.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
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
  // What holds a folder: the own folder (as it was added, or where one
  // known by its name stands), and whether it is that folder itself.
  struct Hit {
    std::filesystem::path folder;  // empty: none
    bool itself = false;
    explicit operator bool() const { return !folder.empty(); }
  };

  // Adds `folder` as it stands now (links followed). One that does not
  // stand, or is not a folder, is left out: nothing lies inside it. A folder
  // added again keeps its first entry, unless this one does not take files.
  void add(const std::filesystem::path& folder, bool takes_files = false, FileSystem& fs = real_file_system());
  // Takes every folder named `name` (exactly), wherever it stands, for an
  // own folder that takes no files.
  void add_name(std::string name);
  bool empty() const { return folders_.empty() && names_.empty(); }
  // How many folders were added, each counted once.
  std::size_t size() const { return folders_.size(); }

  // Whether the folder named `name` whose identity is `info` is an own
  // folder. One hash look-up and a few name comparisons: cheap enough for
  // every folder of a walk. Pure.
  bool is_own(const struct stat& info, std::string_view name) const {
    if (empty()) return false;
    return folders_.contains(file_id_of(info)) || named(name);
  }

  // The own folder `folder` is, or lies inside (the nearest one by
  // identity, else the nearest by name); with `placing`, folders that take
  // files are passed over. A `folder` that does not stand is looked at from
  // its nearest parent that does; one that is a file, from its folder.
  // Identity climbs by ".." (locate_folder) and names are read from where
  // the path really leads (links followed), so the spelling does not
  // matter. Thread-safe as far as the file system is.
  Hit holding(const std::filesystem::path& folder, FileSystem& fs = real_file_system(), bool placing = false) const;

 private:
  bool named(std::string_view name) const;
  Hit holding(const FolderPlace& place, bool placing) const;
  Hit named_holding(const std::filesystem::path& where) const;

  std::unordered_map<FileId, Folder, FileIdHash> folders_;
  std::vector<std::string> names_;
};

// InvalidInput naming `path` and the own folder it is or lies in, ending
// with `what_then` ("choose another folder", "nothing was moved").
AppError own_folder_error(const std::filesystem::path& path, const OwnFolders::Hit& hit, std::string_view what_then);

}  // namespace ordanex
