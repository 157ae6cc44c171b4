#pragma once
// The walk of one deorganize root: its subfolders and its nested files.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "deorganize/deorganize_log.hpp"
#include "deorganize/root_places.hpp"
#include "fs/file_system.hpp"
#include "fs/own_folders.hpp"

namespace ordanex {

// The live warn line of a run cancelled before its first move.
inline constexpr std::string_view kScanCancelledLine = "Operation cancelled by user during scan";

// A regular file two or more levels below its root.
struct NestedFile {
  std::filesystem::path path;
  std::string name;  // as found; valid UTF-8
  std::uint64_t size = 0;
};

struct RootScan {
  std::vector<std::filesystem::path> subfolders;  // every folder below the root, in walk order
  std::vector<NestedFile> nested;                 // in walk order
};

// Whether a folder entry is one deorganize never touches nor enters: version
// control data and the system's own folders (".git", "$RECYCLE.BIN",
// "System Volume Information", "lost+found", ".Trash", ".Trash-<uid>"), in
// any mix of capitals. Pure.
bool is_protected_name(std::string_view name);

// Walks `root` depth first, a folder's items right after the folder, in the
// file system's order, never following a symbolic link (a link is neither
// entered nor collected) and without a depth limit. Protected entries are
// left out with everything inside them, and so are the program's own
// folders (`own_folders`, by identity), before anything else is asked of
// them. An entry that cannot be read, and
// one whose path is not valid UTF-8 (its journal record could not name it),
// is left alone with WARN "skipping unreadable entry during deorganize
// scan" {error} and the live warn line "Skipping unreadable path during
// scan: {error}". The cancel flag is read before each entry that is not
// protected; once set, the walk pushes "Operation cancelled by user during
// scan" and fails with Cancelled. Each folder below the root that it
// enters goes into `walked` under `root_index`; a folder already there (a
// root walked before, a folder an earlier walk entered, one met again via a
// bind mount) is neither collected nor entered, so no file is found twice.
// Thread-compatible.
Result<RootScan> scan_root(const std::filesystem::path& root, std::size_t root_index, WalkedFolders& walked,
                           const OwnFolders& own_folders, const std::atomic<bool>& cancel, DeorganizeLog& log,
                           FileSystem& fs);

}  // namespace ordanex
