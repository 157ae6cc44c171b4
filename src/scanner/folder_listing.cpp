#include "scanner/folder_listing.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace ordanex {
namespace {

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

FolderListing list_folder(int parent_fd, const char* name, bool follow_link) {
  FolderListing listing;
  const int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow_link ? 0 : O_NOFOLLOW);
  int fd;
  do {
    fd = ::openat(parent_fd, name, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    listing.open_error = errno;
    return listing;
  }
  listing.fd.reset(fd);

  // Straight from the kernel with a large buffer: a big folder takes a few
  // calls, and no DIR stream buffer stays allocated per open folder.
  alignas(dirent64) std::byte buffer[64 * 1024];
  while (true) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      listing.read_error = errno;
      break;
    }
    if (got == 0) break;
    for (ssize_t offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      if (is_dot_or_dot_dot(entry->d_name)) continue;
      const std::size_t length = std::strlen(entry->d_name);
      listing.entries.push_back(ListedEntry{listing.names.size(), length, entry->d_type});
      listing.names.append(entry->d_name, length + 1);
    }
  }
  return listing;
}

}  // namespace ordanex
