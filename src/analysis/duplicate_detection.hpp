#pragma once
// Finding files with identical content among the scanned files, and which
// copy of each group is retained.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/file_hash.hpp"
#include "base/app_error.hpp"
#include "base/time.hpp"
#include "fs/file_system.hpp"
#include "scanner/scanned_file.hpp"
#include "settings/app_settings.hpp"

namespace ordanex {

// Path of every redundant copy -> path of the retained copy of its group,
// both as the scan spelled them (ScannedFile::path). Plain text: keys
// compare as their exact text, and a path object would split each entry
// into separately allocated components. The type the analysis snapshot
// keeps, so the map moves into it whole.
using DuplicateMap = std::unordered_map<std::string, std::string>;

// What detection reads besides its arguments; tests pass doubles.
struct DuplicateEnvironment {
  const Clock& clock = system_clock();  // "now" for a member without a modification time
  FileSystem& fs = real_file_system();
};

// Larger files of one size are first told apart by a key of this many
// leading bytes; smaller ones go straight to the digest.
inline constexpr std::uint64_t kDuplicatePrefixBytes = 4096;

// What the search compares of a file whose whole content another reader
// already holds, so it need not open the file again.
struct ContentKey {
  std::uint64_t size = 0;    // the number of bytes the key was taken of
  std::uint64_t prefix = 0;  // the key of the first kDuplicatePrefixBytes
  Sha256Digest digest{};     // the SHA-256 of all `size` bytes
  bool operator==(const ContentKey&) const = default;
};

// The key of `whole_file`, the complete content of a file; none only when
// the digest cannot be computed. Pure.
std::optional<ContentKey> content_key(std::string_view whole_file);

// The sizes two or more of `files` share (size 0 never counts), ascending:
// the only files the search compares. Pure.
std::vector<std::uint64_t> duplicate_candidate_sizes(std::span<const ScannedFile> files);

// Which part of the search one call does, and what it may take as read.
struct DuplicateScope {
  // Only size groups within [min_size, max_size] are compared; groups of
  // different sizes never share a member, so calls over disjoint ranges
  // give disjoint maps whose union is the map of one call over all.
  std::uint64_t min_size = 0;
  std::uint64_t max_size = UINT64_MAX;
  // Empty, or one per file in file order: a key stands in for reading the
  // file when its `size` equals the file's scanned size and its digest is
  // what file_digest would give in the settings' mode (always in full mode,
  // in partial mode for files up to kPartialHashBytes); otherwise the file
  // is read as if no key were given.
  std::span<const std::optional<ContentKey>> known = {};
};

// Groups the files by size (size 0 never counts), then, inside each size
// group of two or more, by a 4 KiB prefix and finally by file_digest
// (whole files when `duplicateHashMode` is full, else the first 8 MiB).
// Only the size groups of `scope` are compared, and a file with a usable
// key in `scope.known` is not opened at all.
// Every content group of two or more keeps one copy by `duplicatePolicy`
// (retained_member) and maps each other member to it; a member whose path
// equals the retained copy's (one file listed under two overlapping roots)
// gets no entry. A file that cannot be opened or read takes no part and
// leaves the rest of its size group to be compared.
//
// The result is the same as hashing every candidate one after the other:
// the prefix step only skips files that can match nobody. Hashing runs on
// the oneTBB pool (the calling thread's arena), each digest written into
// its own slot, so nothing depends on scheduling.
//
// `cancel` is read before every file; once it is set no further file is
// opened and the call fails with Cancelled (nothing is kept). Internal if
// the pool fails. Reads files only; never writes, never logs.
Result<DuplicateMap> find_duplicates(std::span<const ScannedFile> files, const AppSettings& settings,
                                     const std::atomic<bool>& cancel, const DuplicateEnvironment& env = {},
                                     const DuplicateScope& scope = {});

// The member with the latest modification time, the later member winning
// ties; a member without a time counts as the clock's now, read when it is
// compared. `members` must not be empty. Pure apart from the clock.
std::size_t newest_member(std::span<const ScannedFile* const> members, const Clock& clock = system_clock());

// The position in `members` (one content group, scan order, not empty) of
// the copy `policy` retains: keepFirst and excludeAll the first,
// keepNewest newest_member, keepLargest the largest with the later member
// winning ties (with identical contents, the last). Pure apart from the clock.
std::size_t retained_member(std::span<const ScannedFile* const> members, DuplicatePolicy policy,
                            const Clock& clock = system_clock());

}  // namespace ordanex
