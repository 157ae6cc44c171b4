#pragma once
// Replacing a data file so that readers see the old or the new content, never a mix.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"

namespace ordanex {

// The name earlier versions wrote a new version of `target` through: the
// target with its extension replaced by "tmp" ("settings.json" ->
// "settings.tmp", "abc" -> "abc.tmp"; "a.tmp" -> "a.tmp.tmp", never the
// target itself). write_file_atomic no longer uses it and never touches a
// file of that name. Pure; thread-safe.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// A fresh name for one write's temporary file beside `target`: "." + the
// target's name + "." + 12 random hexadecimal digits + ".tmp", with the
// target's name cut short (at a byte) where the whole would not fit in 255
// bytes. Another call almost surely gives another name; write_file_atomic
// still creates it exclusively. Thread-safe.
std::filesystem::path unique_temp_path_for(const std::filesystem::path& target);

// Whether `name` is the name of a temporary file unique_temp_path_for
// makes for `target` (any random part). Pure.
bool is_temp_name_for(std::string_view name, const std::filesystem::path& target);

// Removes the temporary files that writers of `target` killed mid-write
// left beside it, and nothing else. Only for a caller that holds the
// target's store lock (fs/store_lock.hpp), which every writer of a store
// holds: a file removed here then belongs to no running writer. Failures
// are ignored (a leftover only takes room). Gives the number removed.
std::size_t remove_leftover_temp_files(const std::filesystem::path& target, FileSystem& fs = real_file_system());

// Replaces the content of `target` with `bytes`:
//  1. creates the parent folder and its missing ancestors (mode 0700); a
//     failure gives the error for the parent folder and nothing is written;
//  2. creates a temporary file of this write's own (unique_temp_path_for:
//     created exclusively, never through a symbolic link, mode set to 0600
//     whatever the umask), writes `bytes` to it and fsyncs it; a failure
//     gives the error for the temporary path, and the temporary file is
//     removed;
//  3. renames the temporary file over the target; a failure gives the error
//     for the target, which keeps its old content; the temporary file is
//     removed;
//  4. fsyncs the folder, so the new name survives a power cut. The target
//     already holds the new content, so a failure here is logged as WARN
//     "folder sync failed after replacing a file" {path, error} and the
//     write still succeeds.
// A file standing at any other name (an earlier temporary file, a link) is
// neither used nor changed. Thread-safe, also across processes: every
// writer has a temporary file of its own, and a reader in any process sees
// the old or a new whole content. Writers of one target that must not lose
// each other's changes hold its store lock (fs/store_lock.hpp).
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                         FileSystem& fs = real_file_system());

}  // namespace ordanex
