/*
 * Turns stat results into the identities and ids that records keep, and tells whether what stands
 * at a path now is a file seen or recorded earlier. Each lookup is one lstat or lstat_born through
 * the given FileSystem. Relative paths are refused before any lookup. Matching goes by inode and
 * birth time on disks with stable numbers, and by type, size and modification time on disks that
 * number files anew.
 */
#include "fs/file_identity.hpp"

#include <cerrno>

#include "base/time.hpp"

namespace ordanex {

FileIdentity identity_of(const struct stat& info) {
  return {.device = info.st_dev,
          .inode = info.st_ino,
          .size = static_cast<std::uint64_t>(info.st_size),
          .mtime_seconds = info.st_mtim.tv_sec,
          .mtime_nanoseconds = info.st_mtim.tv_nsec};
}

std::int64_t modified_ns_of(const FileIdentity& identity) {
  return nanoseconds_of(
      timespec{static_cast<time_t>(identity.mtime_seconds), static_cast<long>(identity.mtime_nanoseconds)});
}

FileId file_id_of(const struct stat& info) {
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

FileId file_id_of(const FileIdentity& identity) {
  return FileId{static_cast<std::uint64_t>(identity.device), static_cast<std::uint64_t>(identity.inode)};
}

std::optional<struct stat> entry_at(const std::filesystem::path& path, FileSystem& fs) {
  if (!path.is_absolute()) return std::nullopt;
  auto info = fs.lstat(path);
  if (!info) return std::nullopt;
  return *info;
}

std::optional<EntryStatus> entry_born_at(const std::filesystem::path& path, FileSystem& fs) {
  if (!path.is_absolute()) return std::nullopt;
  auto status = fs.lstat_born(path);
  if (!status) return std::nullopt;
  return *status;
}

std::optional<std::int64_t> born_ns_of(const std::filesystem::path& path, std::uint64_t inode, FileSystem& fs) {
  auto status = fs.lstat_born(path);
  // A different inode means another file now stands at the path, so its birth time says nothing of
  // the recorded one. Failed lookups give none as well.
  if (!status || static_cast<std::uint64_t>(status->info.st_ino) != inode) return std::nullopt;
  return status->born_ns;
}

bool births_agree(std::optional<std::int64_t> one, std::optional<std::int64_t> other) {
  // An unknown birth time on either side never refutes. (100, none) agree, and (100, 200) do not.
  return !one || !other || *one == *other;
}

bool is_recorded_file(const EntryStatus& here, std::uint64_t inode, std::optional<std::int64_t> born_ns) {
  return static_cast<std::uint64_t>(here.info.st_ino) == inode && births_agree(born_ns, here.born_ns);
}

bool is_recorded_file(const EntryStatus& here, const RecordedFile& recorded, Numbering numbering,
                      const std::function<bool()>& same_bytes) {
  if (numbering == Numbering::kStable) {
    // A missing or zero inode proves nothing. A record's device of 0 means it holds none, so the
    // device check is skipped.
    if (!recorded.inode || *recorded.inode == 0) return false;
    if (recorded.device != 0 && static_cast<std::uint64_t>(here.info.st_dev) != recorded.device) return false;
    return is_recorded_file(here, *recorded.inode, recorded.born_ns);
  }
  // The inode is ignored here. A record of size 4 and modification time 3'000'000'001 ns accepts a
  // regular file of 4 bytes modified at 3 s plus 1 ns. A folder, or a record lacking either fact,
  // never matches.
  if (!S_ISREG(here.info.st_mode) || !recorded.size || !recorded.modified_ns) return false;
  if (static_cast<std::uint64_t>(here.info.st_size) != *recorded.size ||
      nanoseconds_of(here.info.st_mtim) != *recorded.modified_ns) {
    return false;
  }
  // A null `same_bytes` means the record read no bytes, so size and time alone decide.
  return !same_bytes || same_bytes();
}

Result<bool> same_file_identity(const std::filesystem::path& path, const FileIdentity& identity, FileSystem& fs) {
  auto info = fs.lstat(path);
  if (!info) {
    // ENOTDIR means a component of the path is not a folder, so nothing can stand there. That
    // counts as "not the file", not as an error.
    if (info.error() == ENOENT || info.error() == ENOTDIR) return false;
    return fail(error_from_errno(path, info.error()));
  }
  // All five identity fields must match, down to the nanoseconds of the modification time.
  return S_ISREG(info->st_mode) && identity_of(*info) == identity;
}

}  // namespace ordanex
