#include "fs/path_lock.hpp"

#include <mutex>
#include <system_error>
#include <unordered_map>

namespace ordanex {

struct PathLock::Entry {
  std::mutex mutex;
  int users = 0;  // holders and waiters; guarded by the table's mutex
};

namespace {

struct LockTable {
  std::mutex mutex;
  // Node-based: an Entry stays where it is while other keys come and go.
  std::unordered_map<std::string, PathLock::Entry> entries;
};

LockTable& lock_table() {
  static LockTable table;
  return table;
}

std::string lock_key(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  return absolute.lexically_normal().native();
}

}  // namespace

PathLock::PathLock(const std::filesystem::path& path) : key_(lock_key(path)) {
  LockTable& table = lock_table();
  {
    const std::lock_guard guard(table.mutex);
    entry_ = &table.entries[key_];
    ++entry_->users;
  }
  entry_->mutex.lock();
}

PathLock::~PathLock() {
  entry_->mutex.unlock();
  LockTable& table = lock_table();
  const std::lock_guard guard(table.mutex);
  if (--entry_->users == 0) table.entries.erase(key_);
}

}  // namespace ordanex
