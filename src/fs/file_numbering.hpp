#pragma once
// Disks that number their files anew at each mount.

#include <filesystem>

#include "fs/file_identity.hpp"
#include "fs/file_system.hpp"

namespace ordanex {

// The f_type statfs reports for FAT (vfat, msdos) file systems.
inline constexpr long kFatMagic = 0x4d44;

// Whether the file system holding the folder of `path` hands its files
// inode numbers of its own making, which change when it is mounted again
// (unplugged and plugged in, a restart): FAT, exFAT, FUSE mounts, whose
// numbers are the mounting program's to give, and CIFS/SMB mounts, whose
// client numbers the files itself when the share is mounted without the
// server's inode numbers (which cannot be told from here; on a share that
// has them, taking it for such a disk only costs a look at a file's size
// and time). A file there is known by its
// place, size and modification time, never by its inode number alone. A
// folder that does not stand (not made yet, or removed since) is on the
// disk of the nearest folder above it that does; one that cannot be looked
// at answers no. Thread-safe as far as the file system is.
bool numbers_files_anew(const std::filesystem::path& path, FileSystem& fs = real_file_system());

// How the disk holding `path` numbers its files, for is_recorded_file.
Numbering numbering_at(const std::filesystem::path& path, FileSystem& fs = real_file_system());

}  // namespace ordanex
