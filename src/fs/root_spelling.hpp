#pragma once
// The spelling a run goes by for a folder the user chose, so that every
// path it records is absolute and leads where it did.

#include <filesystem>

#include "fs/file_system.hpp"

namespace ordanex {

// `root` as a run records it:
//  - a relative folder is taken against the working folder (a folder typed
//    in a shell, "." or "Downloads");
//  - a spelling with "." or ".." parts or doubled slashes goes by its plain
//    form ("/a/b/.." as "/a", "/a//b//" as "/a/b") where that leads to the
//    same folder and is not itself a link; where it does not (a link before
//    the "..": "sub-link/.." is the folder above where sub-link points), and
//    where the plain form is a link ("tree-link/sub/.." names the folder
//    tree-link points to, not the link), by where it really leads, so that
//    no path the run records runs through a link into a folder the run may
//    remove, and each path is recorded in one spelling;
//  - otherwise (a link to a folder and a trailing slash among them), and
//    when the folder cannot be looked at (the run then reports it), as
//    spelled, made absolute.
// Reads only; thread-safe as far as `fs` is.
std::filesystem::path root_spelling(const std::filesystem::path& root, FileSystem& fs = real_file_system());

}  // namespace ordanex
