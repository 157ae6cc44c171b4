#pragma once
// Telling whether the file at a path is still the one seen earlier.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"

namespace ordanex {

// What makes a file "the same file, unchanged" for deciding to delete it:
// where it lives (device, inode), how long it is and when its content last
// changed (to the nanosecond).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_seconds = 0;
  std::int64_t mtime_nanoseconds = 0;

  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& info);
// Its modification time in nanoseconds since the epoch (nanoseconds_of).
std::int64_t modified_ns_of(const FileIdentity& identity);

// A file as the kernel knows it while it stands: its device and inode,
// which a rename keeps and no other standing file shares.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const FileId&) const = default;
};

FileId file_id_of(const struct stat& info);
FileId file_id_of(const FileIdentity& identity);

struct FileIdHash {
  std::size_t operator()(const FileId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
  }
};

// Told the identity of a file a copy has just made, once it is whole and
// just before it takes its real name, so that a journal can know it again
// after a crash. A failure stops the copy, which then leaves nothing.
using AnnounceMade = std::function<Status(const FileIdentity& made)>;

// What stands at `path` itself (a symbolic link is not followed); none when
// nothing can be seen there, or when `path` is not absolute (it would be
// looked up against whatever folder the process stands in). Thread-safe as
// far as the file system is.
std::optional<struct stat> entry_at(const std::filesystem::path& path, FileSystem& fs = real_file_system());

// What stands at `path` itself with its birth time where the file system
// keeps one (one look, as entry_at); none as entry_at gives none.
// Thread-safe as far as the file system is.
std::optional<EntryStatus> entry_born_at(const std::filesystem::path& path, FileSystem& fs = real_file_system());

// When the entry at `path` itself was made, while it is still the file
// with `inode`; none where it is gone or another file, or where the file
// system keeps no birth time. Thread-safe as far as the file system is.
std::optional<std::int64_t> born_ns_of(const std::filesystem::path& path, std::uint64_t inode, FileSystem& fs);

// Whether two records of a birth time can be of one file: equal where both
// are known (a record or a file system without one says nothing). Pure.
bool births_agree(std::optional<std::int64_t> one, std::optional<std::int64_t> other);

// Whether `here` is the file recorded as `inode` born at `born_ns` on a
// disk whose numbers are stable: the same inode, and births_agree. Pure.
bool is_recorded_file(const EntryStatus& here, std::uint64_t inode, std::optional<std::int64_t> born_ns);

// What a record knows of a file it names: its number (device 0 where the
// record holds none), its birth time, and its size and modification time.
// Any of them may be unknown.
struct RecordedFile {
  std::optional<std::uint64_t> inode;
  std::uint64_t device = 0;
  std::optional<std::int64_t> born_ns;
  std::optional<std::uint64_t> size;
  std::optional<std::int64_t> modified_ns;
};

// How the disk holding a file numbers it (numbers_files_anew tells).
enum class Numbering {
  kStable,  // a number stays with its file for its whole life
  kAnew,    // numbers are handed again at each mount and after a cache drop
};

// The one answer to "is the file standing here now the file the record
// names?", for a file seen at the place the record names. Where numbers
// are stable, its number proves it (and its birth time, where both are
// known, must agree: a freed number handed to a new file comes with a new
// one). Where the disk numbers files anew, a number proves nothing and
// refutes nothing: only a regular file of the recorded size and
// modification time is the one, and, where the record read its bytes,
// `same_bytes` (asked only then) must say they are alike. Unknown facts
// never prove. What the record's steps suggest never enters: a file proven
// is the record's, whoever put it back. Pure but for `same_bytes`.
bool is_recorded_file(const EntryStatus& here, const RecordedFile& recorded, Numbering numbering,
                      const std::function<bool()>& same_bytes = nullptr);

// Whether the entry at `path` itself (a symbolic link is not followed) has
// `identity`. Nothing at the path gives false; other failures are errors.
// The answer describes one moment: a writer may change the file just after.
// Thread-safe.
Result<bool> same_file_identity(const std::filesystem::path& path, const FileIdentity& identity,
                                FileSystem& fs = real_file_system());

}  // namespace ordanex
