#pragma once
// Making the folders a run removed again before its files come back.

#include <cstdint>
#include <vector>

#include "fs/file_system.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

// Makes each folder of `removed` that is missing again, outermost first,
// with its recorded permission bits (exactly, whatever the umask; 0700 when
// none was recorded); a missing folder above one that the list does not
// name gets 0700 too. Relative paths, folders that exist and folders that
// cannot be made are passed over in silence: the entries that need them
// fail on their own. Gives how many were made. Thread-safe as far as the
// file system is.
std::uint64_t make_removed_dirs_again(const std::vector<RemovedDir>& removed, FileSystem& fs = real_file_system());

}  // namespace ordanex
