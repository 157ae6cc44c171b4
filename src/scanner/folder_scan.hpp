#pragma once
// The folder scan: walks the chosen roots and gives the files an analysis
// classifies, with the totals of the walk.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "fs/own_folders.hpp"
#include "scanner/file_attribute_probe.hpp"
#include "scanner/scan_report.hpp"
#include "scanner/scanned_file.hpp"
#include "settings/app_settings.hpp"

namespace ordanex {

struct ScanResult {
  std::vector<ScannedFile> files;  // roots in the given order, each walked depth first in listing order
  ScanReport report;
};

// Told the number of files kept so far and the path (as text) of the last
// one, every 64th kept file. Called by one scanning thread at a time.
using ScanProgress = std::function<void(std::uint64_t files_kept, std::string_view last_path)>;

// Walks each root in order, depth first, each folder's entries in the order
// the file system lists them, a folder before its contents, down to
// `max_depth` levels below the root (0: only the root's own files).
//
// The program's own folders (`own_folders`, by device and inode) are left
// out at any depth with everything in them, without being counted, before
// any other rule and whatever the filters want; a root that is one of them
// or lies inside one fails with InvalidInput naming it (own_folder_error)
// before anything is walked.
//
// Other folders below a root are left out with everything in them, without being
// counted, when their lower-cased name is an excluded name or the organized
// folder's name (as set, or as the planner cleans it into a folder name;
// logged at DEBUG "skipping excluded folder"), an excluded-folder pattern
// matches their name, they are hidden (and hidden entries are not wanted),
// or they hold a project marker (when project folders are preserved). A
// followed link to a folder passes the same checks.
//
// Each real folder (by device and inode) is entered once per scan, all
// roots together, and each real file is kept once: the first path found
// wins, and a folder or file met again later (through a followed link, an
// overlapping root or another hard link) counts in `skipped`. A root met
// again is walked no further.
//
// A file is kept when it is a regular file (or a followed link to one)
// whose name is valid UTF-8 and matches no skipped-name pattern, that is
// not hidden (unless wanted) nor one of our own unfinished copies, is at
// least `min_file_size` bytes long and has no skipped extension. Everything
// else met counts in `skipped`: filtered files, unfollowed links, FIFOs,
// sockets and devices (never opened), and unreadable entries, link loops
// and names that are not UTF-8, which are also recorded as issues (the
// first 500) and logged. The walk goes on past them.
//
// Fails with InvalidInput when `roots` is empty; with PathNotFound,
// PermissionDenied, Io or NotADirectory for a root that cannot be read as a
// folder (also after earlier roots were walked); with Cancelled when
// `cancel` is found set before an entry, the files gathered being dropped.
// Each kept file carries the probe's attributes (attributes_at with the
// entry's own metadata; a followed link: a link, no placeholder).
// Reads `cancel` only; never writes anything, never opens a file's content.
// One root, without followed links, is walked on the task pool (each folder
// of its own listing apart) and put together in the order above; otherwise
// the walk runs on the caller's thread. `progress` may be empty; it is
// called one call at a time, on the pool's threads when walking there.
Result<ScanResult> scan_folders(std::span<const std::string> roots, const AppSettings& settings,
                                const std::atomic<bool>& cancel, const ScanProgress& progress,
                                const FileAttributeProbe& probe = linux_file_attribute_probe(),
                                const OwnFolders& own_folders = OwnFolders());

}  // namespace ordanex
