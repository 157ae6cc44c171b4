/*
 * Checks the Linux probe on real files in a temporary folder. A dot name is hidden, a symbolic
 * link is a reparse point, and a missing path gives none. A sparse file on a local file system is
 * not taken for a cloud placeholder.
 */
#include "scanner/file_attribute_probe.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using testing::TempDir;

TEST(LinuxFileAttributeProbe, HiddenIsADotNameAndAReparsePointIsALink) {
  TempDir dir;
  dir.write(".profile", "p");
  dir.write("plain.txt", "p");
  // The probe uses lstat, so the link reports itself, not its target plain.txt.
  ASSERT_EQ(::symlink("plain.txt", (dir / "link").c_str()), 0);
  const FileAttributeProbe& probe = linux_file_attribute_probe();

  EXPECT_EQ(probe.attributes((dir / ".profile").string()), (FileAttributes{.hidden = true}));
  EXPECT_EQ(probe.attributes((dir / "plain.txt").string()), FileAttributes{});
  EXPECT_EQ(probe.attributes((dir / "link").string()), (FileAttributes{.reparse_point = true}));
  EXPECT_EQ(probe.attributes((dir / "missing").string()), std::nullopt);
}

// A file with a size and no blocks is only a placeholder on FUSE: a sparse
// file on a local file system is an ordinary file.
TEST(LinuxFileAttributeProbe, ASparseLocalFileIsNoPlaceholder) {
  TempDir dir;
  const auto path = dir / "sparse.bin";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // Growing the file by ftruncate writes no data, so on most local file systems it has 1 MiB of
  // size and no blocks.
  ASSERT_EQ(::ftruncate(fd, 1 << 20), 0);
  ::close(fd);
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  // Without st_blocks == 0 the FUSE check is never reached, so the case proves nothing and is
  // skipped.
  if (info.st_blocks != 0) GTEST_SKIP() << "this file system allocates blocks for sparse files";

  const FileAttributeProbe& probe = linux_file_attribute_probe();
  EXPECT_EQ(probe.attributes(path), FileAttributes{});
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  // The same stat data is passed to attributes_at, so both entry points are checked on one file.
  EXPECT_EQ(probe.attributes_at(folder, "sparse.bin", info), FileAttributes{});
  ::close(folder);
}

}  // namespace
}  // namespace ordanex
