#include "fs/noreplace_rename.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "fs/faulty_file_system.hpp"
#include "fs/folders.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;
using fs_testing::os_code_of;
using fs_testing::path_of;
using testing::TempDir;

// The same facts hold with renameat2 and with the link-then-unlink way a
// file system without RENAME_NOREPLACE takes.
struct Way {
  const char* name;
  bool without_noreplace;
};
const Way kWays[] = {{"renameat2", false}, {"link and unlink", true}};

void prepare(FaultyFileSystem& fs, const Way& way) {
  if (way.without_noreplace) fs.fail_nth(FsOp::kRename, 1, EINVAL);
}

TEST(RenameNoreplace, MovesToAFreeName) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    const auto from = dir.write("a.txt", "content");
    FaultyFileSystem fs;
    prepare(fs, way);

    ASSERT_TRUE(rename_noreplace(from, dir / "b.txt", fs));

    EXPECT_EQ(listing(dir.path()), "b.txt");
    EXPECT_EQ(dir.read("b.txt"), "content");
    EXPECT_EQ(fs.calls(FsOp::kLink), way.without_noreplace ? 1 : 0);
  }
}

TEST(RenameNoreplace, NeverReplacesAnExistingFile) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    const auto from = dir.write("a.txt", "mine");
    const auto to = dir.write("b.txt", "theirs");
    FaultyFileSystem fs;
    prepare(fs, way);

    auto renamed = rename_noreplace(from, to, fs);

    ASSERT_FALSE(renamed);
    EXPECT_TRUE(renamed.error().is<errors::Io>());
    EXPECT_EQ(path_of(renamed.error()), to);
    EXPECT_EQ(os_code_of(renamed.error()), EEXIST);
    EXPECT_EQ(dir.read("a.txt"), "mine");
    EXPECT_EQ(dir.read("b.txt"), "theirs");
  }
}

// The caller looked, found nothing at `to`, and a file appeared just before
// the rename: it must survive.
TEST(RenameNoreplace, NeverReplacesAFileThatAppearedAfterTheCheck) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    const auto from = dir.write("a.txt", "mine");
    const auto to = dir / "b.txt";
    FaultyFileSystem fs;
    ASSERT_EQ(path_exists(to, fs), false);
    fs.run_before(FsOp::kRename, [&](const FsCall&) { dir.write("b.txt", "appeared"); });
    prepare(fs, way);

    auto renamed = rename_noreplace(from, to, fs);

    ASSERT_FALSE(renamed);
    EXPECT_EQ(os_code_of(renamed.error()), EEXIST);
    EXPECT_EQ(dir.read("a.txt"), "mine");
    EXPECT_EQ(dir.read("b.txt"), "appeared");
  }
}

TEST(RenameNoreplace, AFailedUnlinkAfterTheLinkUndoesTheLink) {
  TempDir dir;
  const auto from = dir.write("a.txt", "mine");
  FaultyFileSystem fs;
  fs.fail_nth(FsOp::kRename, 1, EINVAL);
  fs.fail_matching(
      FsOp::kUnlink, [&](const auto& path) { return path == from; }, EIO);

  auto renamed = rename_noreplace(from, dir / "b.txt", fs);

  ASSERT_FALSE(renamed);
  EXPECT_EQ(path_of(renamed.error()), from);
  EXPECT_EQ(os_code_of(renamed.error()), EIO);
  EXPECT_EQ(listing(dir.path()), "a.txt");
}

TEST(RenameNoreplace, AFolderIsNeverMovedByLinking) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  FaultyFileSystem fs;
  fs.fail_nth(FsOp::kRename, 1, EINVAL);

  auto renamed = rename_noreplace(dir / "folder", dir / "moved", fs);

  ASSERT_FALSE(renamed);
  EXPECT_EQ(os_code_of(renamed.error()), EINVAL);
  EXPECT_EQ(fs.calls(FsOp::kLink), 0);
  EXPECT_EQ(listing(dir.path()), "folder");
}

TEST(RenameNoreplace, TheErrorNamesThePathItConcerns) {
  TempDir dir;
  const auto from = dir.write("a.txt", "x");
  struct Case {
    const char* name;
    std::filesystem::path from;
    std::filesystem::path to;
    std::filesystem::path named;
  };
  const Case kCases[] = {
      {"missing source", dir / "missing", dir / "b.txt", dir / "missing"},
      {"missing destination folder", from, dir / "no" / "b.txt", dir / "no" / "b.txt"},
  };
  for (const Case& c : kCases) {
    auto renamed = rename_noreplace(c.from, c.to);
    ASSERT_FALSE(renamed) << c.name;
    EXPECT_TRUE(renamed.error().is<errors::PathNotFound>()) << c.name;
    EXPECT_EQ(path_of(renamed.error()), c.named) << c.name;
  }
}

}  // namespace
}  // namespace ordanex
