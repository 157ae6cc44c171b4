/*
 * Wraps a real file system (base_) and sends each call through intercept first, which counts it
 * and lets the first eligible rule skip it, run a hook before it, or answer with an errno instead
 * of calling base_. It can also shorten writes and copy_file_range, lower the free space and inode
 * counts statvfs reports, and treat the paths under one root as a separate disk: EXDEV across it,
 * kFatMagic as its statfs type, inode numbers handed out in lookup order or shifted per mount, and
 * no birth times. Shared state is guarded by mutex_; hooks run outside it. fd_paths_ gives
 * descriptor-based calls a path that rules can match.
 */
#include "fs/faulty_file_system.hpp"

#include <algorithm>
#include <utility>

#include "fs/file_numbering.hpp"

namespace ordanex {

// Rules are kept in the order added; intercept gives a call to the first rule that is eligible for
// it, so an earlier rule for the same op takes calls a later one would have taken.
void FaultyFileSystem::add_rule(FaultRule rule) {
  const std::lock_guard lock(mutex_);
  rules_.push_back(std::move(rule));
}

// Lets nth - 1 calls of op pass, then fails one. With nth = 3, skip is 2: calls 1 and 2 count
// down, call 3 fails, later calls go through.
void FaultyFileSystem::fail_nth(FsOp op, int nth, int error) {
  add_rule({.op = op, .error = error, .skip = nth - 1, .times = 1});
}

void FaultyFileSystem::fail_matching(FsOp op, std::function<bool(const std::filesystem::path&)> predicate, int error,
                                     int times) {
  add_rule(
      {.op = op, .error = error, .times = times, .matches = [predicate = std::move(predicate)](const FsCall& call) {
         // Matches on either path, so for rename and link the target counts too, and for
         // copy_file_range the input file (the output file is call.path).
         return predicate(call.path) || (!call.second_path.empty() && predicate(call.second_path));
       }});
}

void FaultyFileSystem::run_before(FsOp op, std::function<void(const FsCall&)> hook, int times) {
  // The rule names no error, so after the hook the call goes on to base_; it still takes the call,
  // and a later rule for the same op misses that one.
  add_rule({.op = op, .times = times, .before = std::move(hook)});
}

void FaultyFileSystem::limit_transfer_size(std::size_t max_bytes) {
  const std::lock_guard lock(mutex_);
  // Zero means no cap (see transfer_limit).
  max_transfer_ = max_bytes;
}

void FaultyFileSystem::limit_free_space(std::optional<std::uint64_t> bytes) {
  const std::lock_guard lock(mutex_);
  free_space_ = bytes;
}

void FaultyFileSystem::limit_free_inodes(std::optional<std::uint64_t> count) {
  const std::lock_guard lock(mutex_);
  free_inodes_ = count;
}

void FaultyFileSystem::hide_inode_counts() {
  const std::lock_guard lock(mutex_);
  inode_counts_hidden_ = true;
}

void FaultyFileSystem::clear() {
  const std::lock_guard lock(mutex_);
  rules_.clear();
  calls_.clear();
  // fd_paths_ is kept: descriptors still open keep their paths.
  max_transfer_ = 0;
  free_space_.reset();
  free_inodes_.reset();
  inode_counts_hidden_ = false;
  birth_times_hidden_ = false;
  reused_.clear();
  anew_root_.reset();
  numbering_ = Numbering::kLookupOrder;
  mounts_ = 0;
  numbers_.clear();
  next_number_ = 2;
}

void FaultyFileSystem::number_anew_under(const std::filesystem::path& root, Numbering numbering) {
  const std::lock_guard lock(mutex_);
  // The root and any path under it count as the separate disk (see numbered_anew).
  anew_root_ = root;
  numbering_ = numbering;
}

void FaultyFileSystem::replug() {
  const std::lock_guard lock(mutex_);
  // Raises the shift in kShiftedPerMount numbering and drops lookup-order numbers, so files are
  // numbered afresh in the order they are next seen.
  ++mounts_;
  numbers_.clear();
  next_number_ = 2;
}

void FaultyFileSystem::drop_cache() {
  const std::lock_guard lock(mutex_);
  // Unlike replug, mounts_ stays, so shifted numbers stay the same.
  numbers_.clear();
}

// Callers hold mutex_.
std::uint64_t FaultyFileSystem::number_of(std::uint64_t real) {
  // Far above any number a real disk of the tests hands out.
  if (numbering_ == Numbering::kShiftedPerMount) return real + (mounts_ << 40U);
  // Lookup order: the first real inode seen gets next_number_, the next a number one higher, and a
  // repeat lookup gets the number it had.
  const auto [it, added] = numbers_.try_emplace(real, next_number_);
  if (added) ++next_number_;
  return it->second;
}

void FaultyFileSystem::forget_if_last_name(const std::filesystem::path& path) {
  {
    const std::lock_guard lock(mutex_);
    // The lock is dropped before calling base_ and taken again after.
    if (!numbered_anew(path) || numbering_ != Numbering::kLookupOrder) return;
  }
  auto info = base_.lstat(path);
  // A directory, or a file with another name left, keeps its number; only the last name of a file
  // frees it, so a later file on that real inode gets a new number.
  if (!info || info->st_nlink > 1 || S_ISDIR(info->st_mode)) return;
  const std::lock_guard lock(mutex_);
  numbers_.erase(static_cast<std::uint64_t>(info->st_ino));
}

bool FaultyFileSystem::crosses_disks(const std::filesystem::path& from, const std::filesystem::path& to) const {
  const std::lock_guard lock(mutex_);
  // With no root set both sides are false, so nothing ever crosses.
  return numbered_anew(from) != numbered_anew(to);
}

// Callers hold mutex_. A purely textual check: with root "/a/b", "/a/b" and "/a/b/c" match but
// "/a/bc" does not, and neither ".." nor relative paths are resolved.
bool FaultyFileSystem::numbered_anew(const std::filesystem::path& path) const {
  if (!anew_root_ || path.empty()) return false;
  const std::string& root = anew_root_->native();
  const std::string& text = path.native();
  return text == root || (text.starts_with(root) && text.size() > root.size() && text[root.size()] == '/');
}

void FaultyFileSystem::reuse_inode(const std::filesystem::path& path, std::uint64_t inode,
                                   std::optional<std::int64_t> born_ns) {
  const std::lock_guard lock(mutex_);
  // Keyed by exact path text; stat, lstat and lstat_born report it, fstat does not.
  reused_.insert_or_assign(path, Reused{inode, born_ns});
}

void FaultyFileSystem::hide_birth_times() {
  const std::lock_guard lock(mutex_);
  birth_times_hidden_ = true;
}

// Callers hold mutex_. The reused inode is applied first, so under the root it is then renumbered
// like any other.
struct stat FaultyFileSystem::renumbered(const std::filesystem::path& path, struct stat info) {
  if (const auto it = reused_.find(path); it != reused_.end()) info.st_ino = static_cast<ino_t>(it->second.inode);
  if (numbered_anew(path)) info.st_ino = static_cast<ino_t>(number_of(static_cast<std::uint64_t>(info.st_ino)));
  return info;
}

int FaultyFileSystem::calls(FsOp op) const {
  const std::lock_guard lock(mutex_);
  const auto it = calls_.find(op);
  // Counts every intercepted call, failed ones included, since intercept counts before looking at
  // rules.
  return it == calls_.end() ? 0 : it->second;
}

// Returns 0 to let the call go through, or the errno to answer with. Exhausted rules (times 0) are
// passed over; a negative times is never counted down, so such a rule never runs out.
int FaultyFileSystem::intercept(FsCall call) {
  std::function<void(const FsCall&)> hook;
  int error = 0;
  {
    const std::lock_guard lock(mutex_);
    ++calls_[call.op];
    for (FaultRule& rule : rules_) {
      if (rule.op != call.op || rule.times == 0) continue;
      if (rule.matches && !rule.matches(call)) continue;
      if (rule.skip > 0) {
        --rule.skip;
        continue;
      }
      if (rule.times > 0) --rule.times;
      hook = rule.before;
      error = rule.error;
      break;
    }
  }
  // The hook runs after the lock is released, so it may call methods of this object that take
  // mutex_; it runs even when the call then fails.
  if (hook) hook(call);
  return error;
}

std::filesystem::path FaultyFileSystem::path_of(int fd) const {
  const std::lock_guard lock(mutex_);
  const auto it = fd_paths_.find(fd);
  // An unknown descriptor gives an empty path, which numbered_anew and the rules' predicates then
  // see.
  return it == fd_paths_.end() ? std::filesystem::path() : it->second;
}

std::size_t FaultyFileSystem::transfer_limit(std::size_t wanted) const {
  const std::lock_guard lock(mutex_);
  return max_transfer_ == 0 ? wanted : std::min(wanted, max_transfer_);
}

OsResult<UniqueFd> FaultyFileSystem::open(const std::filesystem::path& path, int flags, mode_t mode) {
  // Checked before base_.open, so a failed open creates nothing.
  if (const int error = intercept({FsOp::kOpen, path, {}})) return std::unexpected(error);
  auto fd = base_.open(path, flags, mode);
  if (fd) {
    // base_.fstat directly, so this lookup is neither counted nor open to rules.
    auto info = base_.fstat(fd->get());
    // A reused descriptor number simply takes the newer path.
    const std::lock_guard lock(mutex_);
    fd_paths_[fd->get()] = path;
    // A file made or opened there is looked up, and so numbered, now.
    if (info && numbered_anew(path)) (void)number_of(static_cast<std::uint64_t>(info->st_ino));
  }
  return fd;
}

OsResult<std::size_t> FaultyFileSystem::read(int fd, std::span<std::byte> buffer) {
  // Reads are never capped: only write and copy_file_range honour limit_transfer_size.
  if (const int error = intercept({FsOp::kRead, path_of(fd), {}})) return std::unexpected(error);
  return base_.read(fd, buffer);
}

OsResult<std::size_t> FaultyFileSystem::pread(int fd, std::span<std::byte> buffer, off_t offset) {
  if (const int error = intercept({FsOp::kPread, path_of(fd), {}})) return std::unexpected(error);
  return base_.pread(fd, buffer, offset);
}

OsResult<std::size_t> FaultyFileSystem::write(int fd, std::span<const std::byte> bytes) {
  if (const int error = intercept({FsOp::kWrite, path_of(fd), {}})) return std::unexpected(error);
  // A cap gives a short write, not an error: with a cap of 1000, a 4096-byte write writes and
  // reports 1000, and the caller must go on.
  return base_.write(fd, bytes.first(transfer_limit(bytes.size())));
}

OsResult<std::size_t> FaultyFileSystem::copy_file_range(int fd_in, int fd_out, std::size_t length) {
  // Rules see the output file as call.path and the input as second_path.
  if (const int error = intercept({FsOp::kCopyFileRange, path_of(fd_out), path_of(fd_in)})) {
    return std::unexpected(error);
  }
  // As the kernel answers between two file systems: the caller copies itself.
  if (crosses_disks(path_of(fd_in), path_of(fd_out))) return std::unexpected(EXDEV);
  return base_.copy_file_range(fd_in, fd_out, transfer_limit(length));
}

OsStatus FaultyFileSystem::fsync(int fd) {
  // call.path is the path the descriptor was opened with, which lets a hook act on the file about
  // to be flushed.
  if (const int error = intercept({FsOp::kFsync, path_of(fd), {}})) return std::unexpected(error);
  return base_.fsync(fd);
}

OsResult<struct stat> FaultyFileSystem::fstat(int fd) {
  const std::filesystem::path opened = path_of(fd);
  if (const int error = intercept({FsOp::kFstat, opened, {}})) return std::unexpected(error);
  auto info = base_.fstat(fd);
  if (!info) return info;
  const std::lock_guard lock(mutex_);
  // Only the root's numbering applies here: reuse_inode entries are keyed by path and ignored.
  if (numbered_anew(opened)) info->st_ino = static_cast<ino_t>(number_of(static_cast<std::uint64_t>(info->st_ino)));
  return info;
}

OsStatus FaultyFileSystem::fchmod(int fd, mode_t mode) {
  if (const int error = intercept({FsOp::kFchmod, path_of(fd), {}})) return std::unexpected(error);
  return base_.fchmod(fd, mode);
}

OsStatus FaultyFileSystem::futimens(int fd, const struct timespec (&times)[2]) {
  if (const int error = intercept({FsOp::kFutimens, path_of(fd), {}})) return std::unexpected(error);
  return base_.futimens(fd, times);
}

OsResult<struct stat> FaultyFileSystem::stat(const std::filesystem::path& path) {
  if (const int error = intercept({FsOp::kStat, path, {}})) return std::unexpected(error);
  auto info = base_.stat(path);
  if (!info) return info;
  const std::lock_guard lock(mutex_);
  return renumbered(path, *info);
}

OsResult<struct stat> FaultyFileSystem::lstat(const std::filesystem::path& path) {
  if (const int error = intercept({FsOp::kLstat, path, {}})) return std::unexpected(error);
  auto info = base_.lstat(path);
  if (!info) return info;
  const std::lock_guard lock(mutex_);
  return renumbered(path, *info);
}

OsResult<EntryStatus> FaultyFileSystem::lstat_born(const std::filesystem::path& path) {
  // Counted and failed as kLstat, so one rule covers lstat and lstat_born alike.
  if (const int error = intercept({FsOp::kLstat, path, {}})) return std::unexpected(error);
  auto status = base_.lstat_born(path);
  if (!status) return status;
  const std::lock_guard lock(mutex_);
  // A reused entry replaces the birth time, possibly with none; hiding birth times, or being under
  // the root, then clears it.
  if (const auto it = reused_.find(path); it != reused_.end()) status->born_ns = it->second.born_ns;
  status->info = renumbered(path, status->info);
  if (birth_times_hidden_ || numbered_anew(path)) status->born_ns.reset();
  return status;
}

OsStatus FaultyFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode) {
  if (const int error = intercept({FsOp::kRename, from, to})) return std::unexpected(error);
  // Crossing is refused before anything changes, and no number is forgotten.
  if (crosses_disks(from, to)) return std::unexpected(EXDEV);
  if (mode == RenameMode::kReplace) {
    const auto moving = base_.lstat(from);
    const auto replaced = base_.lstat(to);
    // Replacing a different file (or one lstat cannot see) may end that file's last name, so its
    // number is forgotten before base_ renames; renaming onto another name of the same inode keeps
    // it.
    if (!moving || !replaced || moving->st_ino != replaced->st_ino) forget_if_last_name(to);
  }
  return base_.rename(from, to, mode);
}

OsStatus FaultyFileSystem::link(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (const int error = intercept({FsOp::kLink, from, to})) return std::unexpected(error);
  if (crosses_disks(from, to)) return std::unexpected(EXDEV);
  return base_.link(from, to);
}

OsStatus FaultyFileSystem::unlink(const std::filesystem::path& path) {
  if (const int error = intercept({FsOp::kUnlink, path, {}})) return std::unexpected(error);
  // Before the unlink, while lstat can still see the file and its link count.
  forget_if_last_name(path);
  return base_.unlink(path);
}

OsStatus FaultyFileSystem::mkdir(const std::filesystem::path& path, mode_t mode) {
  if (const int error = intercept({FsOp::kMkdir, path, {}})) return std::unexpected(error);
  return base_.mkdir(path, mode);
}

OsStatus FaultyFileSystem::rmdir(const std::filesystem::path& path) {
  if (const int error = intercept({FsOp::kRmdir, path, {}})) return std::unexpected(error);
  return base_.rmdir(path);
}

OsResult<std::vector<std::string>> FaultyFileSystem::list_dir(const std::filesystem::path& path) {
  if (const int error = intercept({FsOp::kListDir, path, {}})) return std::unexpected(error);
  return base_.list_dir(path);
}

OsStatus FaultyFileSystem::sync_dir(const std::filesystem::path& path) {
  if (const int error = intercept({FsOp::kSyncDir, path, {}})) return std::unexpected(error);
  return base_.sync_dir(path);
}

OsStatus FaultyFileSystem::syncfs(int fd) {
  if (const int error = intercept({FsOp::kSyncfs, path_of(fd), {}})) return std::unexpected(error);
  return base_.syncfs(fd);
}

OsStatus FaultyFileSystem::flock(int fd, int operation) {
  if (const int error = intercept({FsOp::kFlock, path_of(fd), {}})) return std::unexpected(error);
  return base_.flock(fd, operation);
}

OsStatus FaultyFileSystem::access(const std::filesystem::path& path, int mode) {
  if (const int error = intercept({FsOp::kAccess, path, {}})) return std::unexpected(error);
  return base_.access(path, mode);
}

OsResult<std::filesystem::path> FaultyFileSystem::realpath(const std::filesystem::path& path) {
  if (const int error = intercept({FsOp::kRealpath, path, {}})) return std::unexpected(error);
  return base_.realpath(path);
}

OsResult<struct statfs> FaultyFileSystem::statfs(const std::filesystem::path& path) {
  if (const int error = intercept({FsOp::kStatfs, path, {}})) return std::unexpected(error);
  auto info = base_.statfs(path);
  const std::lock_guard lock(mutex_);
  // Only the type is changed; all other fields come from base_.
  if (info && numbered_anew(path)) info->f_type = kFatMagic;
  return info;
}

OsResult<struct statvfs> FaultyFileSystem::statvfs(const std::filesystem::path& path) {
  if (const int error = intercept({FsOp::kStatvfs, path, {}})) return std::unexpected(error);
  auto info = base_.statvfs(path);
  const std::lock_guard lock(mutex_);
  if (info && free_space_ && info->f_frsize > 0) {
    // Bytes round down to whole blocks: 10000 bytes with 4096-byte blocks give 2. The f_frsize
    // check avoids dividing by zero.
    const auto blocks = static_cast<fsblkcnt_t>(*free_space_ / info->f_frsize);
    // Caps only lower what base_ reports, never raise it.
    info->f_bavail = std::min(info->f_bavail, blocks);
    info->f_bfree = std::min(info->f_bfree, blocks);
  }
  if (info && free_inodes_) {
    const auto inodes = static_cast<fsfilcnt_t>(*free_inodes_);
    info->f_favail = std::min(info->f_favail, inodes);
    info->f_ffree = std::min(info->f_ffree, inodes);
    // f_files is kept at 1 or more here, while hide_inode_counts below sets it to zero.
    info->f_files = std::max<fsfilcnt_t>(info->f_files, 1);
  }
  // Applied after the caps, so hiding wins over any inode cap.
  if (info && inode_counts_hidden_) info->f_files = info->f_ffree = info->f_favail = 0;
  return info;
}

}  // namespace ordanex
