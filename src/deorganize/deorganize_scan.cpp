/*
 * Walks one root depth first with an explicit stack of Frames; each entered folder's names are
 * listed once and then consumed one at a time. Each entry is lstat'ed, screened against own and
 * protected folders, checked for cancellation, and sorted into subfolders or nested files.
 * Subfolders are recorded in `walked` and then entered. Unreadable entries go to both the process
 * log and the run's DeorganizeLog and are skipped, while a cancellation ends the scan with an
 * error.
 */
#include "deorganize/deorganize_scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/log.hpp"
#include "base/text.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::features::deorganize";

void report_unreadable(const AppError& error, DeorganizeLog& log) {
  const std::string text = format_app_error(error);
  log::warn(kTarget, "skipping unreadable entry during deorganize scan", {log::field("error", text)});
  log.push("warn", "Skipping unreadable path during scan: " + text);
}

// Succeeds while the flag is clear; once set it pushes the cancel line and gives Cancelled, which
// every caller here returns at once.
Status check_cancel(const std::atomic<bool>& cancel, DeorganizeLog& log) {
  if (!cancel.load()) return {};
  log.push("warn", std::string(kScanCancelledLine));
  return fail(errors::Cancelled{});
}

// One entered folder: its listed names, the index of the next name to handle, and its depth below
// the root, which is 0 for the root.
struct Frame {
  std::filesystem::path folder;
  std::vector<std::string> names;
  std::size_t next = 0;
  std::size_t depth = 0;  // of the folder itself
};

}  // namespace

bool is_protected_name(std::string_view name) {
  const std::string lower = to_lower(name);
  if (lower == ".git" || lower == "$recycle.bin" || lower == "system volume information" || lower == "lost+found" ||
      lower == ".trash") {
    return true;
  }
  constexpr std::string_view kTrashPrefix = ".trash-";
  // Only ".trash-" followed by one or more digits is protected: ".trash-1000" is, ".trash-" and
  // ".trash-abc" are not.
  if (!lower.starts_with(kTrashPrefix) || lower.size() == kTrashPrefix.size()) return false;
  return std::all_of(lower.begin() + kTrashPrefix.size(), lower.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<RootScan> scan_root(const std::filesystem::path& root, std::size_t root_index, WalkedFolders& walked,
                           const OwnFolders& own_folders, const std::atomic<bool>& cancel, DeorganizeLog& log,
                           FileSystem& fs) {
  RootScan scan;
  std::vector<Frame> stack;
  // The root itself is an item of the walk: it is passed over, but a
  // cancellation is seen there too.
  if (auto go_on = check_cancel(cancel, log); !go_on) return fail(std::move(go_on.error()));

  // A folder that cannot be listed is reported and skipped, with no Frame pushed; only a
  // cancellation seen at that point fails the walk.
  auto enter = [&](const std::filesystem::path& folder, std::size_t depth) -> Status {
    auto names = fs.list_dir(folder);
    if (!names) {
      if (auto go_on = check_cancel(cancel, log); !go_on) return go_on;
      report_unreadable(error_from_errno(folder, names.error()), log);
      return {};
    }
    stack.push_back(Frame{folder, std::move(*names), 0, depth});
    return {};
  };
  if (auto entered = enter(root, 0); !entered) return fail(std::move(entered.error()));

  while (!stack.empty()) {
    // A reference into the stack, which enter may grow and reallocate, so name, path and depth are
    // copied out before any enter call.
    Frame& frame = stack.back();
    if (frame.next == frame.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string name = frame.names[frame.next++];
    const std::filesystem::path path = frame.folder / name;
    const std::size_t depth = frame.depth + 1;  // `frame` may move below

    auto info = fs.lstat(path);
    // The own-folder and protected checks come before the cancel check, so skipped entries never
    // read the flag. Both need a successful lstat, so an unreadable entry falls through to the
    // report below. The protected match uses a lossily decoded name.
    if (info && S_ISDIR(info->st_mode) && own_folders.is_own(*info, name)) continue;
    if (info && is_protected_name(decode_utf8_lossy(name))) continue;
    if (auto go_on = check_cancel(cancel, log); !go_on) return fail(std::move(go_on.error()));
    if (!info) {
      report_unreadable(error_from_errno(path, info.error()), log);
      continue;
    }
    if (S_ISLNK(info->st_mode)) continue;
    const bool is_folder = S_ISDIR(info->st_mode);
    // depth >= 2 leaves out files lying directly in the root: root/x.txt has depth 1 and is passed
    // over, while root/a/x.txt has depth 2 and is collected.
    const bool is_nested_file = S_ISREG(info->st_mode) && depth >= 2;
    if (!is_folder && !is_nested_file) continue;
    if (!is_valid_utf8(path.native())) {
      report_unreadable(error_from_io(path, SourceError::custom_io("path is not valid UTF-8")), log);
      continue;
    }
    if (is_folder) {
      // try_emplace fails when this folder's file id is already recorded, from an earlier root or
      // another path to it, so the folder is neither collected nor entered again.
      if (!walked.try_emplace(file_id_of(*info), root_index).second) continue;
      scan.subfolders.push_back(path);
      if (auto entered = enter(path, depth); !entered) return fail(std::move(entered.error()));
    } else {
      // st_size is a signed off_t; a regular file's size is not negative, so it is widened to the
      // unsigned 64-bit size.
      scan.nested.push_back(NestedFile{path, name, static_cast<std::uint64_t>(info->st_size)});
    }
  }
  return scan;
}

}  // namespace ordanex
