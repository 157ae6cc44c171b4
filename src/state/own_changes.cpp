/*
 * Records which paths the running operation changed, in two mutex-guarded sets: paths it made and
 * paths it took away. Every path is keyed by a lexically normalized spelling, so "/a//b/" and
 * "/a/b" share one key, and the queries normalize the same way before they look. MarkingFileSystem
 * records each changing call in these sets before it passes the call on to the wrapped file
 * system. forget empties both sets but keeps the own-folder list.
 */
#include "state/own_changes.hpp"

#include <fcntl.h>

namespace ordanex {
namespace {

// Whether `text` is already in its plain form: no empty, "." or ".." part and no trailing slash, as the
// paths the operations use are; the check spares them the cost of normalizing.
bool is_plain(std::string_view text) {
  // A lone "/" counts as plain, but "/a/" does not, because of its trailing slash.
  if (text.empty() || (text.size() > 1 && text.back() == '/')) return false;
  std::size_t part = 0;
  // The loop runs to i == size so the last part is checked too. An empty part is allowed only at i
  // == 0, the leading slash of an absolute path. So "/a//b" and "/w/./x" are not plain.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/') continue;
    const std::string_view name = text.substr(part, i - part);
    if ((name.empty() && i > 0) || name == "." || name == "..") return false;
    part = i + 1;
  }
  return true;
}

std::string plain(std::string_view text) {
  if (is_plain(text)) return std::string(text);
  // For example, "/w/Organized/." normalizes to "/w/Organized/", and the loop below trims it to
  // "/w/Organized"; a lone "/" is kept.
  std::string out = std::filesystem::path(text).lexically_normal().native();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

void OwnChanges::made(const std::filesystem::path& path) {
  // The key is normalized before the lock is taken, so the mutex is held only for the insert.
  std::string key = plain(path.native());
  std::lock_guard lock(mutex_);
  made_.insert(std::move(key));
}

void OwnChanges::gone(const std::filesystem::path& path) {
  std::string key = plain(path.native());
  std::lock_guard lock(mutex_);
  gone_.insert(std::move(key));
}

bool OwnChanges::was_made(std::string_view path) const {
  const std::string key = plain(path);
  std::lock_guard lock(mutex_);
  return made_.contains(key);
}

bool OwnChanges::was_gone(std::string_view path) const {
  const std::string key = plain(path);
  std::lock_guard lock(mutex_);
  return gone_.contains(key);
}

// Paths in made_ come first, then only those gone_ paths not already listed, so a path both made
// and taken away appears once.
std::vector<std::string> OwnChanges::changed_paths() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> paths(made_.begin(), made_.end());
  for (const std::string& path : gone_) {
    if (!made_.contains(path)) paths.push_back(path);
  }
  return paths;
}

void OwnChanges::forget() {
  std::unordered_set<std::string> made;
  std::unordered_set<std::string> gone;
  {
    std::lock_guard lock(mutex_);
    // The swap leaves both members empty under the lock; the old contents are destroyed when the
    // locals go out of scope.
    made.swap(made_);
    gone.swap(gone_);
  }
  // A run of many files leaves many paths: they are freed outside the lock.
}

void OwnChanges::set_own_folders(std::vector<std::filesystem::path> folders) {
  std::lock_guard lock(mutex_);
  own_folders_ = std::move(folders);
}

std::vector<std::filesystem::path> OwnChanges::own_folders() const {
  std::lock_guard lock(mutex_);
  return own_folders_;
}

OsResult<UniqueFd> MarkingFileSystem::open(const std::filesystem::path& path, int flags, mode_t mode) {
  // Any writing, creating or truncating flag counts as a change; O_RDONLY is zero, so plain reads
  // record nothing. The record is made even when the open then fails.
  if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0) own_.made(path);
  return ForwardingFileSystem::open(path, flags, mode);
}

OsStatus MarkingFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to,
                                   RenameMode mode) {
  // The source is recorded as taken away and the destination as made, both before the rename
  // reaches the wrapped file system.
  own_.gone(from);
  own_.made(to);
  return ForwardingFileSystem::rename(from, to, mode);
}

OsStatus MarkingFileSystem::link(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Both ends count as made, because the link changes the source's link count as well.
  own_.made(from);
  own_.made(to);
  return ForwardingFileSystem::link(from, to);
}

OsStatus MarkingFileSystem::unlink(const std::filesystem::path& path) {
  own_.gone(path);
  return ForwardingFileSystem::unlink(path);
}

OsStatus MarkingFileSystem::mkdir(const std::filesystem::path& path, mode_t mode) {
  own_.made(path);
  return ForwardingFileSystem::mkdir(path, mode);
}

OsStatus MarkingFileSystem::rmdir(const std::filesystem::path& path) {
  own_.gone(path);
  return ForwardingFileSystem::rmdir(path);
}

}  // namespace ordanex
