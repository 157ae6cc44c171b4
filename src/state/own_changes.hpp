#pragma once
// The changes an operation makes in the file system itself, so that the
// watched folder can tell them from files that arrive while it runs.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fs/forwarding_file_system.hpp"

namespace ordanex {

// The paths the running operation changed, in two kinds: what it made
// there (created, wrote, moved or linked to) and what it took away
// (removed, moved away). Paths are compared in their plain form, so
// "/a//b/" and "/a/b" are one path; a spelling through a link is another
// path here (the watcher asks for both of its spellings). One operation runs at a time, so one record serves them all.
// Thread-safe.
class OwnChanges {
 public:
  void made(const std::filesystem::path& path);
  void gone(const std::filesystem::path& path);
  // Whether the operation made `path`: its creation, a change of its content
  // or attributes, and an item renamed to it are the operation's own.
  bool was_made(std::string_view path) const;
  // Whether the operation took `path` away: its removal and an item renamed
  // away from it are the operation's own.
  bool was_gone(std::string_view path) const;
  // Every path the operation made or took away, each once, in no order.
  std::vector<std::string> changed_paths() const;
  // Forgets every path: from now on changes there are anyone's.
  void forget();

  // Folders whose every change is the program's own, whoever runs: its
  // settings, data, state and log folders and the page engine's caches.
  // Set once at start, before a watcher starts; forget() keeps them.
  void set_own_folders(std::vector<std::filesystem::path> folders);
  std::vector<std::filesystem::path> own_folders() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> own_folders_;
  std::unordered_set<std::string> made_;
  std::unordered_set<std::string> gone_;
};

// A FileSystem that records in `own` every path it changes before it hands
// the call to `base`: open for writing or creating, rename (the source
// gone, the destination made), link (both made: the source's link count
// changes), unlink, mkdir and rmdir. A change is recorded also when the
// call then fails, which at worst counts a change nobody made. Reads and
// calls on descriptors go straight to `base` (a descriptor written to was
// opened for writing, so its path is recorded). Thread-safe as far as
// `base` is.
class MarkingFileSystem final : public ForwardingFileSystem {
 public:
  MarkingFileSystem(FileSystem& base, OwnChanges& own) : ForwardingFileSystem(base), own_(own) {}

  OsResult<UniqueFd> open(const std::filesystem::path& path, int flags, mode_t mode = 0) override;
  OsStatus rename(const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode) override;
  OsStatus link(const std::filesystem::path& from, const std::filesystem::path& to) override;
  OsStatus unlink(const std::filesystem::path& path) override;
  OsStatus mkdir(const std::filesystem::path& path, mode_t mode) override;
  OsStatus rmdir(const std::filesystem::path& path) override;

 private:
  OwnChanges& own_;
};

}  // namespace ordanex
