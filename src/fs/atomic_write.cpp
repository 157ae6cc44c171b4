#include "fs/atomic_write.hpp"

#include <fcntl.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>
#include <span>
#include <string>

#include "base/log.hpp"
#include "fs/folders.hpp"
#include "fs/write_all.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kLogTarget = "quorvane_lib::fs";
constexpr mode_t kDataFolderMode = 0700;
constexpr mode_t kDataFileMode = 0600;
constexpr std::size_t kMaxNameBytes = 255;
constexpr int kTempNameAttempts = 32;

std::filesystem::path folder_of(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

std::uint64_t random_bits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
  // Practically never: the entropy pool is not ready this early in boot.
  thread_local std::mt19937_64 fallback{std::random_device{}()};
  return fallback();
}

// The temporary file of this write, created exclusively: a name that is
// taken (a leftover, a link, another writer's file) is never opened.
struct TempFile {
  UniqueFd fd;
  std::filesystem::path path;
};
Result<TempFile> create_temp_file(const std::filesystem::path& target, FileSystem& fs) {
  std::filesystem::path temp;
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    temp = unique_temp_path_for(target);
    auto file = fs.open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kDataFileMode);
    if (file) return TempFile{std::move(*file), temp};
    if (file.error() != EEXIST) return fail(error_from_errno(temp, file.error()));
  }
  return fail(error_from_errno(temp, EEXIST));
}

// Fills the temporary file, sets its mode and flushes it; 0 or the errno.
int fill_temp_file(const TempFile& temp, std::string_view bytes, FileSystem& fs) {
  // The umask may have taken bits away at creation; the mode is ours to set.
  if (auto moded = fs.fchmod(temp.fd.get(), kDataFileMode); !moded) return moded.error();
  if (auto written = write_all(fs, temp.fd.get(), std::as_bytes(std::span(bytes))); !written) return written.error();
  if (auto synced = fs.fsync(temp.fd.get()); !synced) return synced.error();
  return 0;
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp.replace_extension("tmp");
  if (temp == target) temp += ".tmp";
  return temp;
}

std::filesystem::path unique_temp_path_for(const std::filesystem::path& target) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix = ".";
  std::uint64_t bits = random_bits();
  for (int digit = 0; digit < 12; ++digit, bits >>= 4) suffix += kHex[bits & 0xF];
  suffix += ".tmp";
  std::string name = "." + target.filename().string();
  if (name.size() + suffix.size() > kMaxNameBytes) name.resize(kMaxNameBytes - suffix.size());
  return target.parent_path() / (name + suffix);
}

bool is_temp_name_for(std::string_view name, const std::filesystem::path& target) {
  constexpr std::size_t kRandomDigits = 12;
  constexpr std::string_view kSuffix = ".tmp";
  // "." + stem + "." + 12 hexadecimal digits + ".tmp"
  if (name.size() < 1 + 1 + kRandomDigits + kSuffix.size() || !name.starts_with('.') || !name.ends_with(kSuffix)) {
    return false;
  }
  const std::size_t digits_at = name.size() - kSuffix.size() - kRandomDigits;
  if (name[digits_at - 1] != '.') return false;
  for (const char c : name.substr(digits_at, kRandomDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  const std::string_view stem = name.substr(1, digits_at - 2);
  const std::string full = target.filename().string();
  // The target's name whole, or cut short where the whole would not fit.
  return stem == full || (name.size() == kMaxNameBytes && std::string_view(full).starts_with(stem));
}

std::size_t remove_leftover_temp_files(const std::filesystem::path& target, FileSystem& fs) {
  auto names = fs.list_dir(folder_of(target));
  if (!names) return 0;
  std::size_t removed = 0;
  for (const std::string& name : *names) {
    if (!is_temp_name_for(name, target)) continue;
    if (fs.unlink(target.parent_path() / name)) ++removed;
  }
  return removed;
}

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, FileSystem& fs) {
  if (!target.has_filename()) return fail(error_from_errno(target, EISDIR));
  if (auto made = create_dir_all(target.parent_path(), kDataFolderMode, fs); !made) return made;

  auto temp = create_temp_file(target, fs);
  if (!temp) return fail(std::move(temp.error()));
  if (const int error = fill_temp_file(*temp, bytes, fs)) {
    temp->fd.reset();
    (void)fs.unlink(temp->path);
    return fail(error_from_errno(temp->path, error));
  }
  temp->fd.reset();
  if (auto renamed = fs.rename(temp->path, target, RenameMode::kReplace); !renamed) {
    (void)fs.unlink(temp->path);
    return fail(error_from_errno(target, renamed.error()));
  }
  // The rename has happened: the target holds the new content whatever the
  // folder flush says, so a failed flush must not read as a failed write.
  // EINVAL means the file system cannot sync a folder at all.
  const std::filesystem::path folder = folder_of(target);
  if (auto synced = fs.sync_dir(folder); !synced && synced.error() != EINVAL) {
    log::warn(
        kLogTarget, "folder sync failed after replacing a file",
        {log::field("path", target.string()), log::field("error", SourceError::from_errno(synced.error()).text())});
  }
  return {};
}

}  // namespace ordanex
