#pragma once
// Replacing a data file so that readers see the old or the new content, never a mix.

#include <filesystem>
#include <string_view>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"

namespace ordanex {

// The temporary sibling a new version of `target` is written to: the target
// with its extension replaced by "tmp" ("settings.json" -> "settings.tmp",
// "abc" -> "abc.tmp"). A target whose extension already is "tmp" gets ".tmp"
// added ("a.tmp" -> "a.tmp.tmp"), so the temporary file is never the target.
// Pure; thread-safe.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Replaces the content of `target` with `bytes`:
//  1. creates the parent folder and its missing ancestors (mode 0700); a
//     failure gives the error for the parent folder and nothing is written;
//  2. writes `bytes` to temp_path_for(target) (created with mode 0600, or
//     truncated), then fsyncs it; a failure gives the error for the
//     temporary path, which keeps whatever was written;
//  3. renames the temporary file over the target; a failure gives the error
//     for the target, which keeps its old content (the temporary file keeps
//     the complete new one);
//  4. fsyncs the folder, so the new name survives a power cut; a failure
//     gives the error for the folder, the target already holding the new
//     content (file systems that cannot sync a folder are not an error).
// Never leaves the temporary file behind after success. Thread-safe: writers
// of one temporary path in this process take turns (also two targets that
// share it, like "a.json" and "a.xml"), so they never interleave in it; a
// reader in any process sees the old or the new content.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                         FileSystem& fs = real_file_system());

}  // namespace ordanex
