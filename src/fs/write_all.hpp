#pragma once
// Writing a whole buffer through the seam.

#include <cstddef>
#include <span>

#include "fs/file_system.hpp"

namespace ordanex {

// Writes every byte of `bytes` to `fd`, going on after short writes. A write
// that moves nothing at all gives ENOSPC, the usual cause, instead of
// looping forever. On failure an unknown prefix of `bytes` has been written.
// Thread-safe as far as the descriptor is not shared.
OsStatus write_all(FileSystem& fs, int fd, std::span<const std::byte> bytes);

}  // namespace ordanex
