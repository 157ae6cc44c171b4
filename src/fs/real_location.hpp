#pragma once
// Where a path really leads, also when its end does not exist yet.

#include <filesystem>

#include "fs/file_system.hpp"

namespace ordanex {

// The longest leading part of `path` that resolves (FileSystem::realpath:
// every link followed, "." and ".." settled), with the rest appended as
// written and settled as text. A folder about to be made below a link
// therefore shows where it will land: "/home/u/tree-link/Sorted", with
// tree-link pointing at /data/tree and Sorted not made yet, gives
// "/data/tree/Sorted". When no part resolves, `path` itself, settled as
// text. A relative path is taken from the working folder where it resolves.
// Reads only; thread-safe as far as `fs` is.
std::filesystem::path real_location(const std::filesystem::path& path, FileSystem& fs);

}  // namespace ordanex
