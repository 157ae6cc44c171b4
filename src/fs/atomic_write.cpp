#include "fs/atomic_write.hpp"

#include <fcntl.h>

#include <cerrno>
#include <span>

#include "fs/folders.hpp"
#include "fs/path_lock.hpp"
#include "fs/write_all.hpp"

namespace ordanex {
namespace {

constexpr mode_t kDataFolderMode = 0700;
constexpr mode_t kDataFileMode = 0600;

// Flushes the folder entry of a rename. EINVAL means the file system cannot
// sync a folder at all, which is no failure of ours.
Status sync_folder_of(const std::filesystem::path& target, FileSystem& fs) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  auto synced = fs.sync_dir(folder);
  if (!synced && synced.error() != EINVAL) return fail(error_from_errno(folder, synced.error()));
  return {};
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp.replace_extension("tmp");
  if (temp == target) temp += ".tmp";
  return temp;
}

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, FileSystem& fs) {
  if (!target.has_filename()) return fail(error_from_errno(target, EISDIR));
  if (auto made = create_dir_all(target.parent_path(), kDataFolderMode, fs); !made) return made;

  const std::filesystem::path temp = temp_path_for(target);
  const PathLock lock(temp);
  {
    auto file = fs.open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kDataFileMode);
    if (!file) return fail(error_from_errno(temp, file.error()));
    if (auto written = write_all(fs, file->get(), std::as_bytes(std::span(bytes))); !written) {
      return fail(error_from_errno(temp, written.error()));
    }
    if (auto synced = fs.fsync(file->get()); !synced) {
      return fail(error_from_errno(temp, synced.error()));
    }
  }
  if (auto renamed = fs.rename(temp, target, RenameMode::kReplace); !renamed) {
    return fail(error_from_errno(target, renamed.error()));
  }
  return sync_folder_of(target, fs);
}

}  // namespace ordanex
