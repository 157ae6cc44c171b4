/*
 * Copies a file to a new name in a folder without ever replacing an entry standing there. The
 * source is opened as a regular file read-only, and the data goes into a hidden partial file
 * created exclusively under a random name, by copy_file_range or by read and write. The copy then
 * takes the source's permission bits and times, is optionally fsynced, and is checked against the
 * source's size and modification time. It is then announced and renamed to its final name without
 * replacing anything. PartialFile owns the partial file and unlinks it on every return before
 * commit.
 */
#include "fs/durable_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "fs/noreplace_rename.hpp"
#include "fs/read_file.hpp"
#include "fs/unique_fd.hpp"
#include "fs/write_all.hpp"

namespace ordanex {
namespace {

constexpr std::size_t kNameMax = 255;
constexpr std::string_view kPartialMarker = ".ordanex-partial-";
constexpr std::size_t kRandomLength = 6;
constexpr int kNameAttempts = 100;
// Large enough that copy_file_range rarely needs a second call, small
// enough that a failing disk is noticed before gigabytes are queued.
constexpr std::size_t kCopyChunk = std::size_t{64} << 20;
// Buffer for the read-and-write path, used when copy_file_range is unavailable.
constexpr std::size_t kBufferSize = std::size_t{256} << 10;
constexpr mode_t kPermissionBits = 0777;

const std::string kChangedDuringCopy = "file changed while it was being copied";

std::string random_suffix() {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // The seed mixes a hash of the thread's id into random_device's value. thread_local gives each
  // thread its own generator state.
  thread_local std::mt19937_64 generator(std::random_device{}() ^
                                         std::hash<std::thread::id>{}(std::this_thread::get_id()));
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string suffix(kRandomLength, ' ');
  for (char& c : suffix) c = kAlphabet[pick(generator)];
  return suffix;
}

// Which side of a copy a failure belongs to.
struct CopyFailure {
  int errno_value;
  bool reading_source;
};

// errnos for which copy_file_range says "not here", not "failed".
bool copy_range_unsupported(int errno_value) {
  return errno_value == EXDEV || errno_value == EINVAL || errno_value == ENOSYS || errno_value == EOPNOTSUPP ||
         errno_value == EPERM;
}

// Copies the data; gives whether every byte passed through this process
// (told to `seen`), none of it copied by the kernel alone.
std::expected<bool, CopyFailure> copy_data(FileSystem& fs, int in, int out, const CopySeen& seen) {
  bool kernel_copied = false;
  while (true) {
    auto copied = fs.copy_file_range(in, out, kCopyChunk);
    // An empty source ends here on the first call with true: the kernel copied nothing, so `seen`
    // has missed no byte.
    if (copied && *copied == 0) return !kernel_copied;
    if (copied) {
      kernel_copied = true;
      continue;
    }
    // An unsupported errno switches to reading and writing, even after earlier chunks went through
    // the kernel, and the result is then false. Any other errno is reported against the
    // destination.
    if (copy_range_unsupported(copied.error())) break;
    return std::unexpected(CopyFailure{copied.error(), false});
  }
  // Both offsets stand where copy_file_range left them, so this goes on from there.
  std::vector<std::byte> buffer(kBufferSize);
  while (true) {
    auto n = fs.read(in, buffer);
    if (!n) return std::unexpected(CopyFailure{n.error(), true});
    if (*n == 0) return !kernel_copied;
    const auto bytes = std::span<const std::byte>(buffer).first(*n);
    if (seen) seen(bytes);
    if (auto written = write_all(fs, out, bytes); !written) {
      return std::unexpected(CopyFailure{written.error(), false});
    }
  }
}

// Removes the hidden file unless it was handed over to its final name.
class PartialFile {
 public:
  PartialFile(FileSystem& fs, std::filesystem::path path, UniqueFd fd)
      : fs_(fs), path_(std::move(path)), fd_(std::move(fd)) {}
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  // The file is closed before it is unlinked. Until commit, every early return of durable_copy
  // removes the hidden file: a failed copy, chmod, futimens or fsync, a changed or short file, a
  // refused announce, or a failed rename.
  ~PartialFile() {
    fd_.reset();
    if (!committed_) (void)fs_.unlink(path_);
  }
  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  void close() { fd_.reset(); }
  // Called only once the rename has succeeded, when the copy lives at its final name and the
  // hidden path no longer names it.
  void commit() { committed_ = true; }

 private:
  FileSystem& fs_;
  std::filesystem::path path_;
  UniqueFd fd_;
  bool committed_ = false;
};

// Errors name `to`, not the hidden name. On success `partial` holds the name actually created.
// After 100 taken names the result is EEXIST.
Result<UniqueFd> create_partial(const std::filesystem::path& folder, const std::filesystem::path& to,
                                std::filesystem::path& partial, FileSystem& fs) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    partial = folder / partial_copy_name(to);
    auto fd = fs.open(partial, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd) return std::move(*fd);
    if (fd.error() != EEXIST) return fail(error_from_errno(to, fd.error()));
  }
  return fail(error_from_errno(to, EEXIST));
}

// Size and modification time to the nanosecond are all that is compared: a change that keeps both
// passes as unchanged.
bool same_content_state(const struct stat& before, const struct stat& after) {
  return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
         before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// The name needs a leading dot, then the marker, then 6 letters or digits at the end. For example,
// ".photo.jpg.ordanex-partial-Ab3xY9" matches, while ".ordanex-partial-Ab3xY9" at 23 bytes is one
// short of the minimum of 24.
bool is_partial_copy_name(std::string_view name) {
  if (!name.starts_with('.') || name.size() < 1 + kPartialMarker.size() + kRandomLength) return false;
  const std::string_view suffix = name.substr(name.size() - kRandomLength);
  const std::string_view before = name.substr(0, name.size() - kRandomLength);
  return before.ends_with(kPartialMarker) && std::all_of(suffix.begin(), suffix.end(), is_ascii_alnum);
}

std::string partial_copy_name(const std::filesystem::path& to) {
  std::string name = to.filename().native();
  // The room left for the target's name is 255 - 1 - 17 - 6 = 231 bytes. A longer name is cut
  // there, so the result never exceeds 255.
  const std::size_t room = kNameMax - 1 - kPartialMarker.size() - kRandomLength;
  if (name.size() > room) name.resize(room);
  return "." + name + std::string(kPartialMarker) + random_suffix();
}

// Builds a name for `to`, drops its random tail, and compares what is left. A name cut short
// compares equal because partial_copy_name cuts it the same way every time.
bool is_partial_copy_of(std::string_view name, const std::filesystem::path& to) {
  if (!is_partial_copy_name(name)) return false;
  std::string prefix = partial_copy_name(to);
  prefix.resize(prefix.size() - kRandomLength);
  return name.substr(0, name.size() - kRandomLength) == prefix;
}

Result<CopiedFile> durable_copy(const std::filesystem::path& from, const std::filesystem::path& to, FileSystem& fs,
                                CopyFlush flush, const AnnounceMade& announce, const CopySeen& seen,
                                ClaimWatch* claims) {
  const bool flush_now = flush == CopyFlush::kNow;
  if (!to.has_filename()) return fail(error_from_errno(to, EISDIR));
  auto source = open_regular_readonly(from, fs);
  if (!source) return fail(std::move(source.error()));

  std::filesystem::path folder = to.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path partial_path;
  auto fd = create_partial(folder, to, partial_path, fs);
  if (!fd) return fail(std::move(fd.error()));
  PartialFile partial(fs, partial_path, std::move(*fd));

  auto copied = copy_data(fs, source->fd.get(), partial.fd(), seen);
  if (!copied) {
    const CopyFailure& failure = copied.error();
    return fail(error_from_errno(failure.reading_source ? from : to, failure.errno_value));
  }
  // `before` is the source's stat from opening. futimens takes access then modification time, so
  // the copy carries the source's times.
  const struct stat& before = source->info;
  if (auto chmod = fs.fchmod(partial.fd(), before.st_mode & kPermissionBits); !chmod) {
    return fail(error_from_errno(to, chmod.error()));
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  if (auto touched = fs.futimens(partial.fd(), times); !touched) {
    return fail(error_from_errno(to, touched.error()));
  }
  if (auto synced = flush_now ? fs.fsync(partial.fd()) : OsStatus(); !synced) {
    return fail(error_from_errno(to, synced.error()));
  }

  // A second fstat on the same open source descriptor. A change of size or modification time since
  // opening fails the copy with a custom error.
  auto after = fs.fstat(source->fd.get());
  if (!after) return fail(error_from_errno(from, after.error()));
  if (!same_content_state(before, *after)) {
    return fail(error_from_io(from, SourceError::custom_io(kChangedDuringCopy)));
  }
  auto copy_info = fs.fstat(partial.fd());
  if (!copy_info) return fail(error_from_errno(to, copy_info.error()));
  // Compares the copy's size on disk with the source's size at opening.
  if (copy_info->st_size != before.st_size) {
    return fail(error_from_io(to, SourceError::custom_io("copy is not the size of its source (short write)")));
  }
  // The descriptor is closed before the announcement and the rename. A refused announcement
  // returns early, and the destructor removes the partial file.
  partial.close();
  if (announce) {
    if (Status told = announce(identity_of(*copy_info)); !told) return fail(std::move(told.error()));
  }

  if (auto renamed = rename_noreplace_os(partial.path(), to, fs, claims); !renamed) {
    return fail(error_from_errno(to, renamed.error()));
  }
  partial.commit();
  if (auto synced = flush_now ? fs.sync_dir(folder) : OsStatus(); !synced && synced.error() != EINVAL) {
    // The copy is whole but its name may not survive a power cut; the caller
    // must not delete the source on its strength, so it goes again.
    const FileIdentity copy = identity_of(*copy_info);
    // `to` is removed only while it is still the very file this call made, compared by identity,
    // so a file that another party put there meanwhile stays.
    if (auto ours = same_file_identity(to, copy, fs); ours && *ours) (void)fs.unlink(to);
    return fail(error_from_errno(to, synced.error()));
  }
  // Identities of the source and of the copy, and whether every byte passed through `seen`.
  return CopiedFile{identity_of(before), identity_of(*copy_info), *copied};
}

}  // namespace ordanex
