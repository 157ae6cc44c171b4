#include "scanner/folder_scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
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
// Folders of a root handed out to be walked side by side hold their
// descriptors open until walked; the others of a larger root are walked in
// line, in their place.
constexpr std::size_t kMaxSubtrees = 256;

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
  bool through_link = false;  // reached through a followed link to a folder
  // The listing's names in byte order, made when first asked for.
  mutable std::vector<std::string_view> sorted_names;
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

// Kept-file counts and progress calls shared by the walks of one scan that
// run side by side: one call at a time, every 64th file kept by any of them.
struct SharedProgress {
  const ScanProgress& progress;
  std::atomic<std::uint64_t> kept{0};
  std::mutex mutex;
};

class Walk {
 public:
  Walk(const ScanFilters& filters, const OwnFolders& own_folders, const std::atomic<bool>& cancel,
       const ScanProgress& progress, const FileAttributeProbe& probe, ScanResult& out)
      : filters_(filters),
        own_folders_(own_folders),
        cancel_(cancel),
        progress_(progress),
        probe_(probe),
        out_(out) {}

  Status walk_root(const std::string& root);

  // A folder below the root whose walk was handed out instead of done
  // here, and where its files and issues go among this walk's own.
  struct Subtree {
    Frame frame;
    std::size_t files_at = 0;
    std::size_t issues_at = 0;
  };
  // From now on, the folders entered from the root's own listing are not
  // walked but handed out (subtrees()), and kept files are counted in
  // `shared`.
  void split_at_root(SharedProgress& shared) {
    split_ = true;
    shared_ = &shared;
  }
  void count_in(SharedProgress& shared) { shared_ = &shared; }
  std::vector<Subtree>& subtrees() { return subtrees_; }
  // Walks a handed-out folder and everything below it.
  Status walk_subtree(Frame frame);
  // Every folder entered, and whether only through a followed link so far.
  const std::unordered_map<Identity, bool, IdentityHash>& entered_folders() const { return entered_folders_; }
  // Kept files with more than one name (or all, when links are followed),
  // by their index in the output: another walk may have kept them first.
  const std::vector<std::pair<std::size_t, Identity>>& shared_files() const { return shared_files_; }

 private:
  Status run_stack();
  Status check_cancel() const;
  EntryKind classify(int folder_fd, const Entry& entry) const;
  const Frame* loop_ancestor(const struct stat& info) const;
  Status handle_entry(const Frame& parent, const Entry& entry, std::optional<Frame>& enter);
  Status handle_folder(const Frame& parent, const Entry& entry, std::string path, const EntryKind& kind,
                       std::optional<Frame>& enter);
  void handle_file(const Frame& parent, const Entry& entry, std::string path, EntryKind kind);
  bool download_under_way(const Frame& parent, std::string_view name) const;
  void add_issue(std::string_view message, std::string path, std::string reason);
  // Counts a folder met by a path that is not itself a link.
  void count_folder(const EntryKind& kind);
  bool hidden(int folder_fd, std::string_view name, const struct stat& info) const;

  const ScanFilters& filters_;
  const OwnFolders& own_folders_;
  const std::atomic<bool>& cancel_;
  const ScanProgress& progress_;
  const FileAttributeProbe& probe_;
  ScanResult& out_;
  std::vector<Frame> stack_;
  // Every folder entered and every file kept in this scan (all roots): a
  // folder or file met again, through a followed link, a second root or
  // another hard link, is left out, so no file is planned twice and links
  // cannot multiply a tree.
  std::unordered_map<Identity, bool, IdentityHash> entered_folders_;
  IdentitySet counted_folders_;
  // Kept files by identity: where in the output, and whether their path
  // goes through a link.
  struct KeptFile {
    std::size_t index;
    bool through_link;
  };
  std::unordered_map<Identity, KeptFile, IdentityHash> kept_files_;
  std::vector<std::pair<std::size_t, Identity>> shared_files_;
  bool split_ = false;
  SharedProgress* shared_ = nullptr;
  std::vector<Subtree> subtrees_;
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

void Walk::count_folder(const EntryKind& kind) {
  if (kind.is_link) return;
  // With links followed a real folder may be met by several paths (and
  // entered again by its own): it counts once.
  if (filters_.follow_symlinks() && !counted_folders_.insert(identity_of(kind.info)).second) return;
  ++out_.report.total_dirs;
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
  // The program's own folders stay out whatever the filters say, and
  // quietly: they are neither the user's files nor a fault.
  if (own_folders_.is_own(kind.info, entry.name)) {
    log::debug(kTarget, "skipping the program's own folder", {log::field("dir", path)});
    return {};
  }
  if (const Frame* ancestor = loop_ancestor(kind.info)) {
    if (auto status = check_cancel(); !status) return status;
    add_issue("skipping inaccessible path", path,
              "File system loop found: " + path + " points to an ancestor " + ancestor->path);
    return {};
  }
  // A folder entered only through a link is entered again by its own path,
  // so its files are kept under their own paths (handle_file).
  const bool through_link = kind.is_link || parent.through_link;
  if (auto entered = entered_folders_.find(identity_of(kind.info));
      entered != entered_folders_.end() && (through_link || !entered->second)) {
    if (auto status = check_cancel(); !status) return status;
    log::debug(kTarget, "skipping folder already scanned", {log::field("dir", path)});
    // A real folder of the tree still counts as one, also when a link
    // found first had its content scanned.
    count_folder(kind);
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
  count_folder(kind);
  const std::uint64_t depth = parent.depth + 1;
  if (depth >= filters_.depth_limit()) return {};
  if (!listing) listing = list_folder(folder_fd, entry.c_name, follow);
  if (!listing->opened()) {
    add_issue("skipping inaccessible path", std::move(path), os_error_text(listing->open_error));
    return {};
  }
  entered_folders_[identity_of(kind.info)] = through_link;
  enter = Frame{std::move(*listing), std::move(path), depth, kind.info.st_dev, kind.info.st_ino, 0, through_link};
  return {};
}

// Whether the empty file `name` is the place a download keeps for itself
// while it writes beside it, under a name the filters leave out
// ("report.pdf" beside "report.pdf.part" or "report.pdf.crdownload"): the
// finished file takes that name when the download ends.
bool Walk::download_under_way(const Frame& parent, std::string_view name) const {
  std::vector<std::string_view>& names = parent.sorted_names;
  if (names.empty()) {
    names.reserve(parent.listing.entries.size());
    for (const ListedEntry& listed : parent.listing.entries) names.push_back(parent.listing.name(listed));
    std::sort(names.begin(), names.end());
  }
  const std::string prefix = std::string(name) + '.';
  for (auto it = std::lower_bound(names.begin(), names.end(), std::string_view(prefix));
       it != names.end() && it->starts_with(prefix); ++it) {
    if (it->size() > prefix.size() && (filters_.skipped_file_name(*it) || filters_.skipped_extension(file_extension(*it)))) {
      return true;
    }
  }
  return false;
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
  if (size == 0 && download_under_way(parent, name)) {
    ++report.skipped;
    return;
  }
  // The cloud question is answered here, from the metadata just read, so
  // the plan never asks the file system about each file again. A followed
  // link is a link whatever it points to, and never a placeholder itself.
  auto attributes_of = [&] {
    return kind.is_link ? FileAttributes{.hidden = name.starts_with('.'), .reparse_point = true}
                        : probe_.attributes_at(folder_fd, name, kind.info);
  };
  // The first path found wins, except that a file's own path wins over one
  // through a link: moving the link would leave the file behind and the
  // link dangling. Without followed links a file with one name can be met
  // only once (every real folder is entered once), so only hard-linked
  // files need remembering.
  const bool may_meet_again = filters_.follow_symlinks() || kind.info.st_nlink > 1;
  const bool through_link = kind.is_link || parent.through_link;
  if (may_meet_again) {
    auto [kept, first] = kept_files_.try_emplace(identity_of(kind.info), KeptFile{out_.files.size(), through_link});
    if (!first) {
      ++report.skipped;
      if (kept->second.through_link && !through_link) {
        kept->second.through_link = false;
        out_.files[kept->second.index] = ScannedFile{std::move(path), std::string(name), std::move(extension), size,
                                                     time_point_of(kind.info.st_mtim), attributes_of()};
      }
      return;
    }
  }
  const FileAttributes attributes = attributes_of();
  if (may_meet_again) shared_files_.emplace_back(out_.files.size(), identity_of(kind.info));
  out_.files.push_back(ScannedFile{std::move(path), std::string(name), std::move(extension), size,
                                   time_point_of(kind.info.st_mtim), attributes});
  ++report.total_files;
  report.total_bytes += size;
  if (shared_ != nullptr) {
    const std::uint64_t kept = shared_->kept.fetch_add(1, std::memory_order_relaxed) + 1;
    if (kept % kProgressEvery == 0 && progress_) {
      const std::lock_guard lock(shared_->mutex);
      progress_(kept, out_.files.back().path);
    }
  } else if (report.total_files % kProgressEvery == 0 && progress_) {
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
  auto [entered, first] = entered_folders_.emplace(identity_of(info), false);
  if (!first && !entered->second) {
    log::debug(kTarget, "skipping folder already scanned", {log::field("dir", root)});
    return {};
  }
  entered->second = false;
  stack_.push_back(Frame{std::move(listing), root, 0, info.st_dev, info.st_ino, 0});
  return run_stack();
}

Status Walk::walk_subtree(Frame frame) {
  stack_.clear();
  stack_.push_back(std::move(frame));
  return run_stack();
}

Status Walk::run_stack() {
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
    if (!enter) continue;
    if (split_ && stack_.size() == 1 && subtrees_.size() < kMaxSubtrees) {
      subtrees_.push_back(Subtree{std::move(*enter), out_.files.size(), out_.report.issues.size()});
    } else {
      stack_.push_back(std::move(*enter));
    }
  }
  return {};
}

// Appends files [begin, end) of `from` to `to`, leaving out a file that
// was met again: one whose identity an earlier part already kept.
void append_part(ScanResult& to, ScanResult& from, const Walk& walk, std::size_t begin, std::size_t end,
                 IdentitySet& kept, std::size_t& next_shared) {
  const auto& shared = walk.shared_files();
  for (std::size_t i = begin; i < end; ++i) {
    ScannedFile& file = from.files[i];
    if (next_shared < shared.size() && shared[next_shared].first == i) {
      const bool first = kept.insert(shared[next_shared].second).second;
      ++next_shared;
      if (!first) {
        --to.report.total_files;
        to.report.total_bytes -= file.size;
        ++to.report.skipped;
        continue;
      }
    }
    to.files.push_back(std::move(file));
  }
}

void append_issues(ScanReport& to, ScanReport& from, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end && to.issues.size() < kMaxScanIssues; ++i) {
    to.issues.push_back(std::move(from.issues[i]));
  }
}

void add_counts(ScanReport& to, const ScanReport& from) {
  to.total_files += from.total_files;
  to.total_bytes += from.total_bytes;
  to.total_dirs += from.total_dirs;
  to.skipped += from.skipped;
}

// One root walked with the folders of its own listing walked side by side
// on the pool, then put together in the order of the one walk. None when
// the parts met a common folder (only bind mounts can do that when links
// are not followed): the one walk then decides which path wins.
Result<std::optional<ScanResult>> scan_root_in_parallel(const std::string& root, const ScanFilters& filters,
                                                        const OwnFolders& own_folders, const std::atomic<bool>& cancel,
                                                        const ScanProgress& progress,
                                                        const FileAttributeProbe& probe) {
  SharedProgress shared{progress};
  ScanResult top;
  Walk walk(filters, own_folders, cancel, progress, probe, top);
  walk.split_at_root(shared);
  if (auto status = walk.walk_root(root); !status) return fail(std::move(status.error()));

  std::vector<Walk::Subtree>& subtrees = walk.subtrees();
  std::vector<ScanResult> parts(subtrees.size());
  std::vector<std::unique_ptr<Walk>> walks(subtrees.size());
  std::vector<Status> statuses(subtrees.size());
  try {
    tbb::parallel_for(std::size_t{0}, subtrees.size(), [&](std::size_t i) {
      walks[i] = std::make_unique<Walk>(filters, own_folders, cancel, progress, probe, parts[i]);
      walks[i]->count_in(shared);
      statuses[i] = walks[i]->walk_subtree(std::move(subtrees[i].frame));
    });
  } catch (const std::exception& e) {
    return fail(errors::Internal{std::string("folder scan failed: ") + e.what()});
  }
  for (Status& status : statuses) {
    if (!status) return fail(std::move(status.error()));
  }
  IdentitySet folders;
  for (const auto& [folder, through_link] : walk.entered_folders()) folders.insert(folder);
  for (const auto& part : walks) {
    for (const auto& [folder, through_link] : part->entered_folders()) {
      if (!folders.insert(folder).second) return std::optional<ScanResult>{};
    }
  }

  ScanResult merged;
  add_counts(merged.report, top.report);
  for (const ScanResult& part : parts) add_counts(merged.report, part.report);
  merged.files.reserve(static_cast<std::size_t>(merged.report.total_files));
  IdentitySet kept;
  std::size_t top_shared = 0;
  std::size_t top_files = 0;
  std::size_t top_issues = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    append_part(merged, top, walk, top_files, subtrees[i].files_at, kept, top_shared);
    append_issues(merged.report, top.report, top_issues, subtrees[i].issues_at);
    top_files = subtrees[i].files_at;
    top_issues = subtrees[i].issues_at;
    std::size_t part_shared = 0;
    append_part(merged, parts[i], *walks[i], 0, parts[i].files.size(), kept, part_shared);
    append_issues(merged.report, parts[i].report, 0, parts[i].report.issues.size());
  }
  append_part(merged, top, walk, top_files, top.files.size(), kept, top_shared);
  append_issues(merged.report, top.report, top_issues, top.report.issues.size());
  return std::optional(std::move(merged));
}

}  // namespace

Result<ScanResult> scan_folders(std::span<const std::string> roots, const AppSettings& settings,
                                const std::atomic<bool>& cancel, const ScanProgress& progress,
                                const FileAttributeProbe& probe, const OwnFolders& own_folders) {
  if (roots.empty()) return fail(invalid_input("No folders selected for scanning"));
  for (const std::string& root : roots) {
    if (auto own = own_folders.holding(root); own) return fail(own_folder_error(root, own, "choose another folder"));
  }
  const auto start = std::chrono::steady_clock::now();
  const ScanFilters filters(settings);
  ScanResult result;
  // One root without followed links, the common case, is walked on the
  // pool; what each part keeps depends only on its own folders then.
  bool walked = false;
  if (roots.size() == 1 && !filters.follow_symlinks() && tbb::this_task_arena::max_concurrency() > 1) {
    auto parallel = scan_root_in_parallel(roots.front(), filters, own_folders, cancel, progress, probe);
    if (!parallel) return fail(std::move(parallel.error()));
    if (*parallel) {
      result = std::move(**parallel);
      walked = true;
    }
  }
  result.report.roots.assign(roots.begin(), roots.end());
  if (!walked) {
    Walk walk(filters, own_folders, cancel, progress, probe, result);
    for (const std::string& root : roots) {
      if (auto status = walk.walk_root(root); !status) return fail(std::move(status.error()));
    }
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
