#include "desktop/inotify_watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "base/text.hpp"
#include "desktop/watch_event.hpp"
#include "fs/real_location.hpp"
#include "fs/unique_fd.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kLogTarget = "quorvane_lib::features::watch";

// Names, content, attributes (times, mode, owner, extended attributes);
// not reads or opens.
constexpr std::uint32_t kChangeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;

// How long the first half of a rename waits for its second half when a read
// ended between them; the kernel queues both halves together, so this only
// decides how soon an item moved out of the tree is reported.
constexpr int kRenamePairWaitMs = 20;

std::string system_text(int errno_value) { return SourceError::from_errno(errno_value).text(); }

std::string join(std::string_view parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  std::string out(parent);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

bool is_at_or_below(std::string_view path, std::string_view folder) {
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// The first half of a rename, kept until its second half arrives.
struct PendingMove {
  std::uint32_t cookie;
  std::string relative;
  bool is_dir;
};

// Owned by the watcher's thread once it runs; the starting thread fills it
// before the thread exists.
class WatchTree {
 public:
  // `root` is where the watched folder really leads; `spelled_root` is the
  // folder as it was named, when that differs (through a link, "." or
  // ".."), so that a change an operation recorded through that spelling is
  // known as its own too.
  WatchTree(int inotify_fd, std::string root, std::string spelled_root, std::optional<std::string> only_name,
            std::shared_ptr<EventSink> events, std::shared_ptr<const OwnChanges> own)
      : fd_(inotify_fd),
        root_(std::move(root)),
        spelled_root_(std::move(spelled_root)),
        only_name_(std::move(only_name)),
        events_(std::move(events)),
        own_(std::move(own)) {
    if (spelled_root_ == root_) spelled_root_.clear();
    if (!own_) return;
    for (const std::filesystem::path& folder : own_->own_folders()) {
      own_folders_.push_back(real_location(folder, real_file_system()).native());
    }
  }

  bool recursive() const { return !only_name_.has_value(); }

  // Watches the root and, when recursive, every folder below it. Fails only
  // when the root cannot be watched or the watch limit is reached.
  Status watch_initial_tree() {
    // The root's own renaming ends the watch: its path no longer names it.
    const std::uint32_t mask = kChangeMask | IN_ONLYDIR | IN_MOVE_SELF;
    const int wd = inotify_add_watch(fd_, root_.c_str(), mask);
    if (wd < 0) return fail(errors::Internal{system_text(errno)});
    root_wd_ = wd;
    folders_[wd] = "";
    if (!recursive()) return {};
    const int limit_errno = watch_below("", /*report=*/false);
    if (limit_errno != 0) return fail(errors::Internal{system_text(limit_errno)});
    return {};
  }

  // Handles one block of events. Returns false when the watch has ended.
  bool handle_block(const char* data, std::size_t size) {
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= size) {
      const auto* event = reinterpret_cast<const inotify_event*>(data + offset);
      offset += sizeof(inotify_event) + event->len;
      if (!handle_event(*event)) return false;
    }
    return true;
  }

  bool has_pending_move() const { return pending_.has_value(); }

  // The watched folder was removed or renamed away: what is pending is
  // reported, every watch still held (a renamed tree keeps them) is given
  // back, and the user learns that watching stopped.
  void end_watch() {
    flush_pending_move();
    for (const auto& [wd, relative] : folders_) inotify_rm_watch(fd_, wd);
    folders_.clear();
    log::error(kLogTarget, "watched folder removed or renamed, watching stopped",
               {log::field("path", decode_utf8_lossy(root_))});
  }

  // The second half of a rename did not come: the item left the tree.
  void flush_pending_move() {
    if (!pending_) return;
    PendingMove move = std::move(*pending_);
    pending_.reset();
    emit(WatchKind::kRemove, move.relative);
    if (move.is_dir) forget_folders_at(move.relative);
  }

 private:
  bool handle_event(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      flush_pending_move();
      log::warn(kLogTarget, "watch events were lost", {log::field("path", decode_utf8_lossy(root_))});
      rewatch();
      emit_absolute(WatchKind::kModify, root_);
      return true;
    }
    if (event.mask & IN_IGNORED) {
      folders_.erase(event.wd);
      if (event.wd == root_wd_) {
        end_watch();
        return false;
      }
      return true;
    }
    if ((event.mask & IN_MOVE_SELF) && event.wd == root_wd_) {
      end_watch();
      return false;
    }
    // Events about a watched folder itself (no name) are reported by its
    // parent's watch, or concern the watched folder, which is not reported.
    if (event.len == 0) return true;
    const bool second_half = (event.mask & IN_MOVED_TO) && pending_ && pending_->cookie == event.cookie;
    // Anything but the second half of the pending rename means the first
    // half left the tree; settle that before looking up the folder, whose
    // watch may go with it.
    if (!second_half) flush_pending_move();
    const auto folder = folders_.find(event.wd);
    if (folder == folders_.end()) return true;
    const std::string relative = join(folder->second, std::string_view(event.name));
    const bool is_dir = (event.mask & IN_ISDIR) != 0;

    if (second_half) {
      PendingMove from = std::move(*pending_);
      pending_.reset();
      emit(WatchKind::kRenameFrom, from.relative);
      emit(WatchKind::kRenameTo, relative);
      if (from.is_dir) rename_folders(from.relative, relative);
    } else if (event.mask & IN_MOVED_TO) {
      emit(WatchKind::kCreate, relative);
      if (is_dir && recursive()) watch_folder_from_event(relative);
    } else if (event.mask & IN_MOVED_FROM) {
      pending_ = PendingMove{event.cookie, relative, is_dir};
    } else if (event.mask & IN_CREATE) {
      emit(WatchKind::kCreate, relative);
      if (is_dir && recursive()) watch_folder_from_event(relative);
    } else if (event.mask & IN_DELETE) {
      emit(WatchKind::kRemove, relative);
    } else if (event.mask & (IN_MODIFY | IN_ATTRIB)) {
      emit(WatchKind::kModify, relative);
    }
    return true;
  }

  void emit(WatchKind kind, const std::string& relative) {
    if (only_name_ && relative != *only_name_) return;
    emit_absolute(kind, join(root_, relative));
  }

  void emit_absolute(WatchKind kind, const std::string& path) {
    if (in_own_folder(path) || is_own(kind, path)) return;
    // A listener that cannot take the event does not stop the watch.
    (void)events_->emit(kWatchEventName, watch_event_json(kind, path));
  }

  // A folder that appeared in the tree: watched with everything below it,
  // and what it holds reported as created, since items may have come in
  // before its watch did.
  void watch_folder_from_event(const std::string& relative) {
    const std::string full = join(root_, relative);
    if (in_own_folder(full)) return;
    const int wd = inotify_add_watch(fd_, full.c_str(), kChangeMask | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) {
      if (errno != ENOENT && errno != ENOTDIR) note_unwatched(full, errno);
      return;
    }
    folders_[wd] = relative;
    const int limit_errno = watch_below(relative, /*report=*/true);
    if (limit_errno != 0) note_unwatched(full, limit_errno);
  }

  // Watches every folder below `relative` (already watched itself), and
  // with `report` sends "Create(Any)" for every item found there, since
  // it may have appeared before its folder's watch. Gives the errno of a
  // watch-limit failure (the walk stops there), else 0.
  int watch_below(const std::string& relative, bool report) {
    std::vector<std::string> stack{relative};
    while (!stack.empty()) {
      const std::string current = std::move(stack.back());
      stack.pop_back();
      const std::string full = join(root_, current);
      DIR* dir = opendir(full.c_str());
      if (dir == nullptr) continue;
      std::vector<std::pair<std::string, bool>> entries;
      while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool is_dir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
          struct stat info {};
          is_dir = fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        entries.emplace_back(std::string(name), is_dir);
      }
      closedir(dir);
      for (const auto& [name, is_dir] : entries) {
        const std::string child = join(current, name);
        const std::string child_full = join(root_, child);
        if (in_own_folder(child_full)) continue;
        if (report) emit(WatchKind::kCreate, child);
        if (!is_dir) continue;
        const int wd = inotify_add_watch(fd_, child_full.c_str(), kChangeMask | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (wd < 0) {
          if (errno == ENOSPC || errno == ENOMEM) return errno;
          continue;  // vanished, unreadable or replaced by a file meanwhile
        }
        folders_[wd] = child;
        stack.push_back(child);
      }
    }
    return 0;
  }

  // A change the running operation made itself: an item it made, wrote or
  // moved in, or one it removed or moved away.
  // The operation may have named the path through the watched folder's
  // spelling or by where it leads: both count.
  bool is_own(WatchKind kind, const std::string& path) const {
    if (!own_) return false;
    const bool leaving = kind == WatchKind::kRemove || kind == WatchKind::kRenameFrom;
    const auto recorded = [&](std::string_view spelling) {
      return leaving ? own_->was_gone(spelling) : own_->was_made(spelling);
    };
    if (recorded(path)) return true;
    if (spelled_root_.empty() || !is_at_or_below(path, root_)) return false;
    return recorded(spelled_root_ + path.substr(root_.size()));
  }

  // At or below a folder the program writes to on its own (OwnChanges::own_folders).
  bool in_own_folder(std::string_view path) const {
    for (const std::string& folder : own_folders_) {
      if (is_at_or_below(path, folder)) return true;
    }
    return false;
  }

  void note_unwatched(const std::string& full, int errno_value) {
    log::warn(kLogTarget, "cannot watch folder",
              {log::field("path", decode_utf8_lossy(full)), log::field("error", system_text(errno_value))});
  }

  // After lost events the map may be stale: names may have changed and
  // folders come or gone. A watch of an inode that is already watched keeps
  // its number, so adding every folder again rebuilds the map in place.
  void rewatch() {
    folders_.clear();
    folders_[root_wd_] = "";
    if (!recursive()) return;
    const int limit_errno = watch_below("", /*report=*/false);
    if (limit_errno != 0) note_unwatched(root_, limit_errno);
  }

  void rename_folders(const std::string& from, const std::string& to) {
    for (auto& [wd, relative] : folders_) {
      if (is_at_or_below(relative, from)) relative = to + relative.substr(from.size());
    }
  }

  void forget_folders_at(const std::string& relative) {
    for (auto it = folders_.begin(); it != folders_.end();) {
      if (is_at_or_below(it->second, relative)) {
        inotify_rm_watch(fd_, it->first);
        it = folders_.erase(it);
      } else {
        ++it;
      }
    }
  }

  int fd_;
  std::string root_;
  std::string spelled_root_;  // empty when the folder was named by where it leads
  std::optional<std::string> only_name_;
  std::shared_ptr<EventSink> events_;
  std::shared_ptr<const OwnChanges> own_;  // null: nothing is dropped
  std::vector<std::string> own_folders_;   // where they lead
  int root_wd_ = -1;
  std::unordered_map<int, std::string> folders_;  // watch -> path below the root ("" is the root)
  std::optional<PendingMove> pending_;
};

class InotifyWatcher final : public DirectoryWatcher {
 public:
  InotifyWatcher(UniqueFd inotify_fd, UniqueFd stop_fd, UniqueFd settle_fd, std::unique_ptr<WatchTree> tree)
      : inotify_(std::move(inotify_fd)), stop_(std::move(stop_fd)), settle_fd_(std::move(settle_fd)) {
    thread_ = std::thread([this, tree = std::move(tree)] { run(*tree); });
  }

  ~InotifyWatcher() override {
    const std::uint64_t one = 1;
    // An eventfd write of 1 cannot fail short of a counter overflow.
    (void)!::write(stop_.get(), &one, sizeof one);
    thread_.join();
  }

  bool running() const override { return running_.load(std::memory_order_acquire); }

  // The kernel queues a change's events before the call that made it
  // returns, so every change made before this call is in the queue once the
  // request is seen: the thread reads the queue to its end and answers.
  void settle() override {
    std::unique_lock lock(settle_mutex_);
    const std::uint64_t ticket = ++settle_asked_;
    const std::uint64_t one = 1;
    (void)!::write(settle_fd_.get(), &one, sizeof one);
    settled_.wait(lock, [&] { return settle_done_ >= ticket || !running(); });
  }

 private:
  void run(WatchTree& tree) {
    watch(tree);
    std::lock_guard lock(settle_mutex_);
    running_.store(false, std::memory_order_release);
    settled_.notify_all();
  }

  // Reads and handles one block of the queue.
  enum class Read { kMore, kDrained, kEnded };
  Read read_block(WatchTree& tree, char* buffer, std::size_t size) {
    const ssize_t got = ::read(inotify_.get(), buffer, size);
    if (got < 0) {
      if (errno == EINTR) return Read::kMore;
      if (errno == EAGAIN) return Read::kDrained;
      log::warn(kLogTarget, "watch ended", {log::field("error", system_text(errno))});
      return Read::kEnded;
    }
    return tree.handle_block(buffer, static_cast<std::size_t>(got)) ? Read::kMore : Read::kEnded;
  }

  void watch(WatchTree& tree) {
    alignas(inotify_event) char buffer[16384];
    pollfd fds[3] = {{inotify_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}, {settle_fd_.get(), POLLIN, 0}};
    while (true) {
      const int ready = ::poll(fds, 3, tree.has_pending_move() ? kRenamePairWaitMs : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        log::warn(kLogTarget, "watch ended", {log::field("error", system_text(errno))});
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[2].revents != 0) {
        if (!settle_queue(tree, buffer, sizeof buffer)) return;
        continue;
      }
      if (ready == 0) {
        tree.flush_pending_move();
        continue;
      }
      if (read_block(tree, buffer, sizeof buffer) == Read::kEnded) return;
    }
  }

  // Answers the settle requests made so far: the queue is read to its end,
  // and a rename whose second half is not there left the tree (the kernel
  // queues both halves at once). False when the watch ended.
  bool settle_queue(WatchTree& tree, char* buffer, std::size_t size) {
    std::uint64_t count = 0;
    (void)!::read(settle_fd_.get(), &count, sizeof count);
    std::uint64_t asked = 0;
    {
      std::lock_guard lock(settle_mutex_);
      asked = settle_asked_;
    }
    Read read = Read::kMore;
    while (read == Read::kMore) read = read_block(tree, buffer, size);
    if (read == Read::kEnded) return false;
    tree.flush_pending_move();
    std::lock_guard lock(settle_mutex_);
    settle_done_ = asked;
    settled_.notify_all();
    return true;
  }

  UniqueFd inotify_;
  UniqueFd stop_;
  UniqueFd settle_fd_;
  std::atomic<bool> running_{true};
  std::mutex settle_mutex_;
  std::condition_variable settled_;
  std::uint64_t settle_asked_ = 0;
  std::uint64_t settle_done_ = 0;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<DirectoryWatcher>> start_inotify_watcher(const std::filesystem::path& path,
                                                                std::shared_ptr<EventSink> events,
                                                                std::shared_ptr<const OwnChanges> own) {
  const errors::Internal not_watchable{"Input watch path is neither a file nor a directory."};
  // A NUL byte would make the system look at a shorter path than the one named.
  if (path.empty() || path.native().find('\0') != std::string::npos) return fail(not_watchable);
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return fail(not_watchable);

  struct stat info {};
  if (::stat(absolute.c_str(), &info) != 0) return fail(not_watchable);
  std::string spelled_root;
  std::optional<std::string> only_name;
  if (S_ISDIR(info.st_mode)) {
    spelled_root = absolute.string();
    while (spelled_root.size() > 1 && spelled_root.back() == '/') spelled_root.pop_back();
  } else if (S_ISREG(info.st_mode)) {
    spelled_root = absolute.parent_path().string();
    only_name = absolute.filename().string();
  } else {
    return fail(not_watchable);
  }
  // Events name paths where they lead, whatever links the folder was named
  // through.
  auto real = real_file_system().realpath(spelled_root);
  if (!real) return fail(not_watchable);
  std::string root = real->native();

  UniqueFd inotify_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify_fd) return fail(errors::Internal{system_text(errno)});
  UniqueFd stop_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop_fd) return fail(errors::Internal{system_text(errno)});
  UniqueFd settle_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!settle_fd) return fail(errors::Internal{system_text(errno)});

  auto tree = std::make_unique<WatchTree>(inotify_fd.get(), std::move(root), std::move(spelled_root),
                                          std::move(only_name), std::move(events), std::move(own));
  if (auto watched = tree->watch_initial_tree(); !watched) return fail(watched.error());
  return std::make_unique<InotifyWatcher>(std::move(inotify_fd), std::move(stop_fd), std::move(settle_fd),
                                          std::move(tree));
}

}  // namespace ordanex
