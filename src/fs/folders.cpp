/*
 * Creates folder chains, removes empty folders and tests for an entry, each through the injected
 * FileSystem and each turning errnos into AppErrors that name the path asked for. create_dir_all
 * relies on a recursive helper that climbs only as far as mkdir answers ENOENT, then builds back
 * down.
 */
#include "fs/folders.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace ordanex {
namespace {

// 0 when `path` now is a folder, else the errno that tells why not.
int make_folder_chain(const std::filesystem::path& path, mode_t mode, FileSystem& fs) {
  auto made = fs.mkdir(path, mode);
  if (made) return 0;
  int error = made.error();
  if (error == ENOENT) {
    const std::filesystem::path parent = path.parent_path();
    // "a" has an empty parent and "/" is its own parent, so the climb stops there with ENOENT.
    if (parent.empty() || parent == path) return ENOENT;
    if (const int parent_error = make_folder_chain(parent, mode, fs)) return parent_error;
    made = fs.mkdir(path, mode);
    if (made) return 0;
    error = made.error();
  }
  // EEXIST also covers a racing creator; stat follows links, so a link to a folder counts as done.
  if (error != EEXIST) return error;
  auto info = fs.stat(path);
  if (!info) return info.error();
  return S_ISDIR(info->st_mode) ? 0 : ENOTDIR;
}

}  // namespace

Status create_dir_all(const std::filesystem::path& path, mode_t mode, FileSystem& fs) {
  if (path.empty()) return {};
  if (const int error = make_folder_chain(path, mode, fs)) return fail(error_from_errno(path, error));
  return {};
}

Result<bool> remove_dir_if_empty(const std::filesystem::path& path, FileSystem& fs) {
  auto removed = fs.rmdir(path);
  if (removed) return true;
  switch (removed.error()) {
    case ENOTEMPTY:
    case EEXIST:
    case ENOENT: return false;
    default: return fail(error_from_errno(path, removed.error()));
  }
}

Result<bool> path_exists(const std::filesystem::path& path, FileSystem& fs) {
  auto info = fs.lstat(path);
  if (info) return true;
  if (info.error() == ENOENT || info.error() == ENOTDIR) return false;
  return fail(error_from_errno(path, info.error()));
}

}  // namespace ordanex
