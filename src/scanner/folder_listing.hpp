#pragma once
// One folder opened relative to its parent and read in full.

#include <dirent.h>

#include <string>
#include <string_view>
#include <vector>

#include "fs/unique_fd.hpp"

namespace ordanex {

// One name of a listing; its bytes live in the listing's name buffer.
struct ListedEntry {
  std::size_t offset = 0;
  std::size_t length = 0;
  unsigned char type = DT_UNKNOWN;  // d_type: DT_REG, DT_DIR, DT_LNK, ... or DT_UNKNOWN
};

// A folder's open descriptor and its names ("." and ".." left out), in the
// order the file system lists them. Keeps the descriptor for fstatat and
// openat of its entries, so no path is ever longer than one name. The names
// share one buffer, NUL-separated: one allocation per folder, not per name.
// Move-only; not thread-safe.
struct FolderListing {
  UniqueFd fd;         // invalid when the folder could not be opened
  int open_error = 0;  // errno of the failed open
  int read_error = 0;  // errno of a failure while reading names (those read before it are kept)
  std::string names;
  std::vector<ListedEntry> entries;

  bool opened() const { return fd.valid(); }
  // The entry's name as bytes, as the file system gives them.
  std::string_view name(const ListedEntry& entry) const { return {names.data() + entry.offset, entry.length}; }
  // The same, NUL-terminated, for the *at() calls.
  const char* c_name(const ListedEntry& entry) const { return names.data() + entry.offset; }
};

// Opens `name` in the folder `parent_fd` (AT_FDCWD with a full path for a
// root) as a folder and reads all its names. With `follow_link` false a
// final symbolic link is refused (ELOOP), so a folder swapped for a link
// after it was looked at is not entered. Never blocks on a FIFO.
FolderListing list_folder(int parent_fd, const char* name, bool follow_link);

}  // namespace ordanex
