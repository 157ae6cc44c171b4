#pragma once
// The spelling a run goes by for a folder the user chose, so that every
// path it records is absolute and leads where it did.

#include <filesystem>

#include "fs/file_system.hpp"

namespace ordanex {

// `root` as a run records it:
//  - a relative folder is taken against the working folder (a folder typed
//    in a shell, "." or "Downloads");
//  - a spelling with "." or ".." parts goes by its plain form ("/a/b/.."
//    as "/a") where that leads to the same folder; where it does not (a link
//    before the "..": "sub-link/.." is the folder above where sub-link
//    points), by where it really leads, so that no path the run records
//    runs through a link into a folder the run may remove;
//  - otherwise, and when the folder cannot be looked at (the run then
//    reports it), as spelled, made absolute.
// Reads only; thread-safe as far as `fs` is.
std::filesystem::path root_spelling(const std::filesystem::path& root, FileSystem& fs = real_file_system());

}  // namespace ordanex
