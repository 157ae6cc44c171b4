#pragma once
// A file system that fails where a test tells it to.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "fs/file_system.hpp"

namespace ordanex {

// One call as the fault rules see it. For calls on a descriptor, `path` is
// the path that descriptor was opened with through this file system (empty
// when it was not). `second_path` is the destination of rename and link.
struct FsCall {
  FsOp op;
  std::filesystem::path path;
  std::filesystem::path second_path;
};

// When a rule fires and what it does then. Each call of `op` that `matches`
// accepts counts as one matching call.
struct FaultRule {
  FsOp op;
  int error = 0;  // errno the call fails with; 0 lets the call through (a hook-only rule)
  int skip = 0;   // matching calls let through before the rule starts firing
  int times = 1;  // matching calls it fires for; -1 for every one
  std::function<bool(const FsCall&)> matches = nullptr;  // null: every call of `op`
  std::function<void(const FsCall&)> before = nullptr;   // runs before the call each time the rule fires
};

// A decorator over another FileSystem for tests: fails a chosen call with a
// chosen errno, runs a callback just before a call (so a file can "appear
// between the check and the rename"), and can cut writes short. Calls no rule
// fires for go to `base` unchanged. When several rules match a call, the
// first one added that fires decides; a failed call never reaches `base`.
// Thread-safe: rules may be added while other threads call in; callbacks run
// outside the internal lock and may call this file system again.
class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& base = real_file_system()) : base_(base) {}

  void add_rule(FaultRule rule);
  // The `nth` call of `op` from now on (1-based) fails with `error`.
  void fail_nth(FsOp op, int nth, int error);
  // Calls of `op` whose path or second path satisfies `predicate` fail with
  // `error`, `times` of them (-1: all).
  void fail_matching(FsOp op, std::function<bool(const std::filesystem::path&)> predicate, int error, int times = -1);
  // Runs `hook` before the next `times` calls of `op` (-1: all), which then proceed.
  void run_before(FsOp op, std::function<void(const FsCall&)> hook, int times = 1);
  // write and copy_file_range move at most `max_bytes` per call (0: no limit),
  // as a nearly full disk or a signal may make them do.
  void limit_transfer_size(std::size_t max_bytes);
  // statvfs reports at most `bytes` free to this process (and to root), as
  // on a nearly full disk; none: the real figures.
  void limit_free_space(std::optional<std::uint64_t> bytes);
  // statvfs reports at most `count` free inodes (to this process and to
  // root), as a file system that counts its inodes does when nearly out of
  // them (one that counts none reports a total of one); none: the real
  // figures.
  void limit_free_inodes(std::optional<std::uint64_t> count);
  // statvfs reports no inode counts at all (total, free and available 0),
  // as file systems that make inodes as they go do.
  void hide_inode_counts();
  // The file at `path` itself reports `inode` and the birth time `born_ns`
  // (none: unknown) to lstat, stat and lstat_born, as when the file system
  // hands a freed inode number to a new file; other paths are not touched.
  void reuse_inode(const std::filesystem::path& path, std::uint64_t inode, std::optional<std::int64_t> born_ns);
  // lstat_born reports no birth time for any file, as file systems that
  // keep none do (ext2, older and network ones).
  void hide_birth_times();
  // How the disk of number_anew_under hands out inode numbers.
  enum class Numbering {
    // As a FUSE mount (exFAT through FUSE) does: from 2, in the order its
    // files are looked up, made or opened, and again from 2 at each mount,
    // so a number recorded before a replug names another file after it; a
    // dropped cache gives each file looked up again the next number.
    kLookupOrder,
    // The disk's own numbers moved far away at each mount: numbers never
    // collide with recorded ones.
    kShiftedPerMount,
  };
  // The files under the folder `root` are on a disk that numbers its files
  // anew at each mount, as FAT, exFAT and FUSE mounts do: a disk of its own
  // (a rename, link or copy_file_range between it and elsewhere fails
  // EXDEV) with the same device number as the rest, statfs there reports a
  // FAT file system, no birth time is told, and every inode number (lstat,
  // stat, lstat_born, fstat of a file opened there) is the disk's own as
  // `numbering` says.
  void number_anew_under(const std::filesystem::path& root, Numbering numbering = Numbering::kLookupOrder);
  // The disk of number_anew_under is unplugged and plugged in again (the
  // same device number): its files are numbered from the start again.
  void replug();
  // The kernel forgets the disk's files (memory pressure, a cache drop):
  // within the same mount, each file looked up again gets a new number.
  void drop_cache();
  // Drops every rule and every limit; call counts start again from zero.
  void clear();
  // Calls of `op` made so far, failed ones included.
  int calls(FsOp op) const;

  OsResult<UniqueFd> open(const std::filesystem::path& path, int flags, mode_t mode = 0) override;
  OsResult<std::size_t> read(int fd, std::span<std::byte> buffer) override;
  OsResult<std::size_t> pread(int fd, std::span<std::byte> buffer, off_t offset) override;
  OsResult<std::size_t> write(int fd, std::span<const std::byte> bytes) override;
  OsResult<std::size_t> copy_file_range(int fd_in, int fd_out, std::size_t length) override;
  OsStatus fsync(int fd) override;
  OsResult<struct stat> fstat(int fd) override;
  OsStatus fchmod(int fd, mode_t mode) override;
  OsStatus futimens(int fd, const struct timespec (&times)[2]) override;
  OsResult<struct stat> stat(const std::filesystem::path& path) override;
  OsResult<struct stat> lstat(const std::filesystem::path& path) override;
  // Goes by the rules of lstat.
  OsResult<EntryStatus> lstat_born(const std::filesystem::path& path) override;
  OsStatus rename(const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode) override;
  OsStatus link(const std::filesystem::path& from, const std::filesystem::path& to) override;
  OsStatus unlink(const std::filesystem::path& path) override;
  OsStatus mkdir(const std::filesystem::path& path, mode_t mode) override;
  OsStatus rmdir(const std::filesystem::path& path) override;
  OsResult<std::vector<std::string>> list_dir(const std::filesystem::path& path) override;
  OsStatus sync_dir(const std::filesystem::path& path) override;
  OsStatus flock(int fd, int operation) override;
  OsStatus syncfs(int fd) override;
  OsStatus access(const std::filesystem::path& path, int mode) override;
  OsResult<struct statvfs> statvfs(const std::filesystem::path& path) override;
  OsResult<std::filesystem::path> realpath(const std::filesystem::path& path) override;
  OsResult<struct statfs> statfs(const std::filesystem::path& path) override;

 private:
  // Counts the call, runs the hook of the rule that fires, and gives the
  // errno the call must fail with (0: go ahead).
  int intercept(FsCall call);
  std::filesystem::path path_of(int fd) const;
  std::size_t transfer_limit(std::size_t wanted) const;

  FileSystem& base_;
  mutable std::mutex mutex_;
  std::vector<FaultRule> rules_;
  std::map<FsOp, int> calls_;
  std::map<int, std::filesystem::path> fd_paths_;
  std::size_t max_transfer_ = 0;
  std::optional<std::uint64_t> free_space_;
  std::optional<std::uint64_t> free_inodes_;
  bool inode_counts_hidden_ = false;
  bool birth_times_hidden_ = false;
  struct Reused {
    std::uint64_t inode;
    std::optional<std::int64_t> born_ns;
  };
  std::map<std::filesystem::path, Reused> reused_;
  std::optional<std::filesystem::path> anew_root_;
  Numbering numbering_ = Numbering::kLookupOrder;
  std::uint64_t mounts_ = 0;
  // For kLookupOrder: the number each file of the disk (by its real inode)
  // got in this mount, and the next one to hand out.
  std::map<std::uint64_t, std::uint64_t> numbers_;
  std::uint64_t next_number_ = 2;
  // Whether `path` lies under anew_root_ (the lock held).
  bool numbered_anew(const std::filesystem::path& path) const;
  // Whether one of the two lies on the disk of number_anew_under and the other not.
  bool crosses_disks(const std::filesystem::path& from, const std::filesystem::path& to) const;
  // `info` (of `path`) with the inode it was handed again, if any, and
  // the number the disk of number_anew_under gives it (the lock held).
  struct stat renumbered(const std::filesystem::path& path, struct stat info);
  // The number the disk of number_anew_under gives the file whose real
  // inode is `real` (the lock held).
  std::uint64_t number_of(std::uint64_t real);
  // Forgets the number of the file at `path` when `path` is its last name,
  // just before a call takes that name away: a new file that gets its real
  // inode gets a number of its own.
  void forget_if_last_name(const std::filesystem::path& path);
};

}  // namespace ordanex
