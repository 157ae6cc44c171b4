#include "scanner/folder_scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "fs/durable_copy.hpp"
#include "scanner/folder_listing.hpp"
#include "scanner/scan_filters.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::scanner";
constexpr std::uint64_t kProgressEvery = 64;

// The instant of a file time; times beyond what a TimePoint holds (about
// 292 years either side of 1970) are clamped rather than overflowing.
TimePoint time_point_of(const struct timespec& time) {
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (time.tv_sec > kMaxSeconds) return TimePoint::max();
  if (time.tv_sec < -kMaxSeconds) return TimePoint::min();
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(seconds(time.tv_sec) + nanoseconds(time.tv_nsec)));
}

std::string join(const std::string& folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string os_error_text(int errno_value) { return SourceError::from_errno(errno_value).text(); }

bool holds_project_marker(const FolderListing& listing) {
  for (const ListedEntry& entry : listing.entries) {
    if (is_project_marker(listing.name(entry))) return true;
  }
  return false;
}

// A file or folder as the file system knows it, whatever path led to it.
struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};
struct IdentityHash {
  std::size_t operator()(const Identity& id) const noexcept {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.inode) * 0x9E3779B97F4A7C15ull ^
                                      static_cast<std::uint64_t>(id.device));
  }
};
using IdentitySet = std::unordered_set<Identity, IdentityHash>;
Identity identity_of(const struct stat& info) { return Identity{info.st_dev, info.st_ino}; }

// One entry of the folder being walked; the texts point into its listing.
struct Entry {
  std::string_view name;
  const char* c_name;  // the same, NUL-terminated, for the *at() calls
  unsigned char type;  // as listed
};

// One open folder on the current path of the walk.
struct Frame {
  FolderListing listing;
  std::string path;
  std::uint64_t depth = 0;
  dev_t device = 0;
  ino_t inode = 0;
  std::size_t next = 0;
};

// What an entry turned out to be, from its listed type and at most one
// stat (two for a followed link on a file system that lists no types).
struct EntryKind {
  enum Kind { kFolder, kFile, kUnfollowedLink, kSpecial, kUnreadable } kind = kSpecial;
  bool is_link = false;  // the entry itself is a symbolic link (followed when kFolder or kFile)
  bool have_info = false;
  int error = 0;  // kUnreadable
  struct stat info {};
};

class Walk {
 public:
  Walk(const ScanFilters& filters, const std::atomic<bool>& cancel, const ScanProgress& progress,
       const FileAttributeProbe& probe, ScanResult& out)
      : filters_(filters), cancel_(cancel), progress_(progress), probe_(probe), out_(out) {}

  Status walk_root(const std::string& root);

 private:
  Status check_cancel() const;
  EntryKind classify(int folder_fd, const Entry& entry) const;
  const Frame* loop_ancestor(const struct stat& info) const;
  Status handle_entry(const Frame& parent, const Entry& entry, std::optional<Frame>& enter);
  Status handle_folder(const Frame& parent, const Entry& entry, std::string path, const EntryKind& kind,
                       std::optional<Frame>& enter);
  void handle_file(const Frame& parent, const Entry& entry, std::string path, EntryKind kind);
  void add_issue(std::string_view message, std::string path, std::string reason);
  bool hidden(int folder_fd, std::string_view name, const struct stat& info) const;

  const ScanFilters& filters_;
  const std::atomic<bool>& cancel_;
  const ScanProgress& progress_;
  const FileAttributeProbe& probe_;
  ScanResult& out_;
  std::vector<Frame> stack_;
  // Every folder entered and every file kept in this scan (all roots): a
  // folder or file met again, through a followed link, a second root or
  // another hard link, is left out, so no file is planned twice and links
  // cannot multiply a tree.
  IdentitySet entered_folders_;
  IdentitySet kept_files_;
};

Status Walk::check_cancel() const {
  if (!cancel_.load(std::memory_order_relaxed)) return {};
  log::warn(kTarget, "scan cancelled by user");
  return fail(errors::Cancelled{});
}

void Walk::add_issue(std::string_view message, std::string path, std::string reason) {
  log::warn(kTarget, message, {log::field("path", path), log::field("error", reason)});
  if (out_.report.issues.size() < kMaxScanIssues) {
    out_.report.issues.push_back(ScanIssue{std::move(path), std::move(reason)});
  }
  ++out_.report.skipped;
}

bool Walk::hidden(int folder_fd, std::string_view name, const struct stat& info) const {
  return name.starts_with('.') || probe_.hidden_or_system_at(folder_fd, name, info);
}

EntryKind Walk::classify(int folder_fd, const Entry& entry) const {
  EntryKind result;
  const char* name = entry.c_name;
  const bool follow = filters_.follow_symlinks();
  auto stat_entry = [&](bool follow_link) {
    if (::fstatat(folder_fd, name, &result.info, follow_link ? 0 : AT_SYMLINK_NOFOLLOW) == 0) {
      result.have_info = true;
      return true;
    }
    result.error = errno;
    return false;
  };

  switch (entry.type) {
    case DT_REG:
      result.kind = EntryKind::kFile;  // its stat waits until the name filters passed
      return result;
    case DT_DIR: break;
    case DT_LNK:
      result.is_link = true;
      if (!follow) {
        result.kind = EntryKind::kUnfollowedLink;
        return result;
      }
      break;
    case DT_UNKNOWN:
      if (!stat_entry(false)) {
        result.kind = EntryKind::kUnreadable;
        return result;
      }
      result.is_link = S_ISLNK(result.info.st_mode);
      if (result.is_link && !follow) {
        result.kind = EntryKind::kUnfollowedLink;
        return result;
      }
      if (!result.is_link) break;
      result.have_info = false;
      break;
    default:
      result.kind = EntryKind::kSpecial;  // FIFO, socket, device: never opened
      return result;
  }
  if (!result.have_info && !stat_entry(result.is_link)) {
    result.kind = EntryKind::kUnreadable;
    return result;
  }
  if (S_ISDIR(result.info.st_mode)) {
    result.kind = EntryKind::kFolder;
  } else if (S_ISREG(result.info.st_mode)) {
    result.kind = EntryKind::kFile;
  } else if (S_ISLNK(result.info.st_mode)) {
    result.kind = EntryKind::kUnfollowedLink;  // swapped for a link after it was listed
    result.is_link = true;
  } else {
    result.kind = EntryKind::kSpecial;
  }
  return result;
}

const Frame* Walk::loop_ancestor(const struct stat& info) const {
  for (const Frame& frame : stack_) {
    if (frame.device == info.st_dev && frame.inode == info.st_ino) return &frame;
  }
  return nullptr;
}

Status Walk::handle_entry(const Frame& parent, const Entry& entry, std::optional<Frame>& enter) {
  std::string path = join(parent.path, entry.name);
  // A name that is not UTF-8 would reach the user, the cache and the undo
  // journal only as a lossy text that no longer names the file.
  if (!is_valid_utf8(entry.name)) {
    if (auto status = check_cancel(); !status) return status;
    add_issue("skipping inaccessible path", decode_utf8_lossy(path), "file name is not valid UTF-8");
    return {};
  }
  EntryKind kind = classify(parent.listing.fd.get(), entry);
  switch (kind.kind) {
    case EntryKind::kFolder: return handle_folder(parent, entry, std::move(path), kind, enter);
    case EntryKind::kFile:
      if (auto status = check_cancel(); !status) return status;
      handle_file(parent, entry, std::move(path), std::move(kind));
      return {};
    case EntryKind::kUnreadable:
      if (auto status = check_cancel(); !status) return status;
      add_issue("skipping inaccessible path", std::move(path), os_error_text(kind.error));
      return {};
    case EntryKind::kUnfollowedLink:
    case EntryKind::kSpecial:
      if (auto status = check_cancel(); !status) return status;
      ++out_.report.skipped;
      return {};
  }
  return {};
}

Status Walk::handle_folder(const Frame& parent, const Entry& entry, std::string path, const EntryKind& kind,
                           std::optional<Frame>& enter) {
  if (const Frame* ancestor = loop_ancestor(kind.info)) {
    if (auto status = check_cancel(); !status) return status;
    add_issue("skipping inaccessible path", path,
              "File system loop found: " + path + " points to an ancestor " + ancestor->path);
    return {};
  }
  if (entered_folders_.contains(identity_of(kind.info))) {
    if (auto status = check_cancel(); !status) return status;
    log::debug(kTarget, "skipping folder already scanned", {log::field("dir", path)});
    // A real folder of the tree still counts as one, also when a link
    // found first had its content scanned.
    if (!kind.is_link) ++out_.report.total_dirs;
    ++out_.report.skipped;
    return {};
  }
  const std::string_view name = entry.name;
  const int folder_fd = parent.listing.fd.get();
  if (filters_.excluded_dir_name(name)) {
    log::debug(kTarget, "skipping excluded folder", {log::field("dir", path)});
    return {};
  }
  if (filters_.excluded_dir_pattern(name)) return {};
  if (!filters_.include_hidden() && hidden(folder_fd, name, kind.info)) return {};
  const bool follow = kind.is_link;  // only followed links get here as folders
  std::optional<FolderListing> listing;
  if (filters_.preserve_project_folders()) {
    listing = list_folder(folder_fd, entry.c_name, follow);
    if (listing->opened() && holds_project_marker(*listing)) {
      log::info(kTarget, "project folder protected, skipping scan", {log::field("dir", path)});
      return {};
    }
  }
  if (auto status = check_cancel(); !status) return status;
  if (!kind.is_link) ++out_.report.total_dirs;
  const std::uint64_t depth = parent.depth + 1;
  if (depth >= filters_.depth_limit()) return {};
  if (!listing) listing = list_folder(folder_fd, entry.c_name, follow);
  if (!listing->opened()) {
    add_issue("skipping inaccessible path", std::move(path), os_error_text(listing->open_error));
    return {};
  }
  entered_folders_.insert(identity_of(kind.info));
  enter = Frame{std::move(*listing), std::move(path), depth, kind.info.st_dev, kind.info.st_ino, 0};
  return {};
}

void Walk::handle_file(const Frame& parent, const Entry& entry, std::string path, EntryKind kind) {
  const std::string_view name = entry.name;
  const int folder_fd = parent.listing.fd.get();
  ScanReport& report = out_.report;
  // Our own unfinished copies stay out even when hidden files are wanted.
  if (is_partial_copy_name(name) || filters_.skipped_file_name(name)) {
    ++report.skipped;
    return;
  }
  if (!kind.have_info) {
    if (::fstatat(folder_fd, entry.c_name, &kind.info, AT_SYMLINK_NOFOLLOW) != 0) {
      add_issue("failed to read metadata", std::move(path), os_error_text(errno));
      return;
    }
    if (!S_ISREG(kind.info.st_mode)) {  // replaced since it was listed
      ++report.skipped;
      return;
    }
  }
  if (!filters_.include_hidden() && hidden(folder_fd, name, kind.info)) {
    ++report.skipped;
    return;
  }
  const auto size = static_cast<std::uint64_t>(kind.info.st_size);
  if (size < filters_.min_file_size()) {
    ++report.skipped;
    return;
  }
  std::string extension = file_extension(name);
  if (filters_.skipped_extension(extension)) {
    ++report.skipped;
    return;
  }
  // The first path found wins. Without followed links a file with one
  // name can be met only once (every real folder is entered once), so only
  // hard-linked files need remembering.
  const bool may_meet_again = filters_.follow_symlinks() || kind.info.st_nlink > 1;
  if (may_meet_again && !kept_files_.insert(identity_of(kind.info)).second) {
    ++report.skipped;
    return;
  }
  // The cloud question is answered here, from the metadata just read, so
  // the plan never asks the file system about each file again. A followed
  // link is a link whatever it points to, and never a placeholder itself.
  const FileAttributes attributes = kind.is_link
                                        ? FileAttributes{.hidden = name.starts_with('.'), .reparse_point = true}
                                        : probe_.attributes_at(folder_fd, name, kind.info);
  out_.files.push_back(ScannedFile{std::move(path), std::string(name), std::move(extension), size,
                                   time_point_of(kind.info.st_mtim), attributes});
  ++report.total_files;
  report.total_bytes += size;
  if (report.total_files % kProgressEvery == 0 && progress_) {
    progress_(report.total_files, out_.files.back().path);
  }
}

Status Walk::walk_root(const std::string& root) {
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0) return fail(error_from_errno(root, errno));
  if (!S_ISDIR(info.st_mode)) return fail(errors::NotADirectory{root});
  FolderListing listing = list_folder(AT_FDCWD, root.c_str(), true);
  if (!listing.opened()) return fail(error_from_errno(root, listing.open_error));
  log::info(kTarget, "starting folder scan", {log::field("root", root)});
  if (auto status = check_cancel(); !status) return status;

  stack_.clear();
  if (!entered_folders_.insert(identity_of(info)).second) {
    log::debug(kTarget, "skipping folder already scanned", {log::field("dir", root)});
    return {};
  }
  stack_.push_back(Frame{std::move(listing), root, 0, info.st_dev, info.st_ino, 0});
  while (!stack_.empty()) {
    Frame& top = stack_.back();
    if (top.next == top.listing.entries.size()) {
      if (top.listing.read_error != 0) {
        if (auto status = check_cancel(); !status) return status;
        add_issue("skipping inaccessible path", top.path, os_error_text(top.listing.read_error));
      }
      stack_.pop_back();
      continue;
    }
    const ListedEntry& listed = top.listing.entries[top.next++];
    const Entry entry{top.listing.name(listed), top.listing.c_name(listed), listed.type};
    std::optional<Frame> enter;
    if (auto status = handle_entry(top, entry, enter); !status) return status;
    if (enter) stack_.push_back(std::move(*enter));
  }
  return {};
}

}  // namespace

Result<ScanResult> scan_folders(std::span<const std::string> roots, const AppSettings& settings,
                                const std::atomic<bool>& cancel, const ScanProgress& progress,
                                const FileAttributeProbe& probe) {
  if (roots.empty()) return fail(invalid_input("No folders selected for scanning"));
  const auto start = std::chrono::steady_clock::now();
  const ScanFilters filters(settings);
  ScanResult result;
  result.report.roots.assign(roots.begin(), roots.end());
  Walk walk(filters, cancel, progress, probe, result);
  for (const std::string& root : roots) {
    if (auto status = walk.walk_root(root); !status) return fail(std::move(status.error()));
  }
  ScanReport& report = result.report;
  report.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  log::info(kTarget, "scan completed",
            {log::field("files", report.total_files), log::field("dirs", report.total_dirs),
             log::field("skipped", report.skipped), log::field("duration_ms", report.duration_ms)});
  return result;
}

}  // namespace ordanex
