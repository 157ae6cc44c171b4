#pragma once
// The attributes other systems keep beside a file (hidden, system, link,
// cloud placeholder), as this platform can tell them.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace ordanex {

struct FileAttributes {
  bool hidden = false;             // the name begins with "."
  bool system = false;             // never set on Linux
  bool reparse_point = false;      // a symbolic link
  bool cloud_placeholder = false;  // content not on this machine: reading it would fetch it
  bool hidden_or_system() const { return hidden || system; }
  bool operator==(const FileAttributes&) const = default;
};

// Answers attribute questions; an interface so tests can make any entry
// look hidden, linked or offline. Implementations must be safe to call
// from several threads at once.
class FileAttributeProbe {
 public:
  virtual ~FileAttributeProbe() = default;

  // The attributes of entry `name` of the open folder `folder_fd`, whose
  // metadata the caller already read into `info` (the link itself for a
  // link). Uses no system call for most entries: only a regular file that
  // claims a size but holds no blocks costs one statfs of the folder.
  virtual FileAttributes attributes_at(int folder_fd, std::string_view name, const struct stat& info) const = 0;

  // attributes_at(...).hidden_or_system() without the placeholder question,
  // so the scan asks it of every entry without a system call.
  virtual bool hidden_or_system_at(int folder_fd, std::string_view name, const struct stat& info) const = 0;

  // The attributes of `path` (not following a final link); none when its
  // metadata cannot be read.
  virtual std::optional<FileAttributes> attributes(const std::string& path) const = 0;
};

// Linux: hidden = name beginning with "."; reparse point = symbolic link;
// cloud placeholder = a regular file on a FUSE file system with size > 0
// and no allocated blocks (how on-demand sync clients show files that are
// not downloaded). One instance for the process; stateless, thread-safe.
const FileAttributeProbe& linux_file_attribute_probe();

}  // namespace ordanex
