#pragma once
// Finding files with identical content among the scanned files, and which
// copy of each group is retained.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <span>
#include <unordered_map>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "fs/file_system.hpp"
#include "scanner/path_text_hash.hpp"
#include "scanner/scanned_file.hpp"
#include "settings/app_settings.hpp"

namespace ordanex {

// Path of every redundant copy -> path of the retained copy of its group,
// both as the scan spelled them. Keys compare as their exact text, the
// type the analysis snapshot keeps, so the map moves into it whole.
using DuplicateMap = std::unordered_map<std::filesystem::path, std::filesystem::path, PathTextHash, PathTextEqual>;

// What detection reads besides its arguments; tests pass doubles.
struct DuplicateEnvironment {
  const Clock& clock = system_clock();  // "now" for a member without a modification time
  FileSystem& fs = real_file_system();
};

// Groups the files by size (size 0 never counts), then, inside each size
// group of two or more, by a 4 KiB prefix and finally by file_digest
// (whole files when `duplicateHashMode` is full, else the first 8 MiB).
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
                                     const std::atomic<bool>& cancel, const DuplicateEnvironment& env = {});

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
