#include "fs/noreplace_rename.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

#include "fs/faulty_file_system.hpp"
#include "fs/folders.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/no_link_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;
using fs_testing::os_code_of;
using fs_testing::path_of;
using testing::TempDir;

// The same facts hold with renameat2, with the link-then-unlink way a file
// system without RENAME_NOREPLACE takes, and with the claim of the name
// one without links either takes.
struct Way {
  const char* name;
  int refused;  // 0: nothing; 1: the no-replace rename; 2: that and links
};
const Way kWays[] = {{"renameat2", 0}, {"link and unlink", 1}, {"claim and rename over", 2}};

// The file system a test of `way` goes through: faults can be added on top.
struct WayFileSystem {
  explicit WayFileSystem(const Way& way)
      : no_link(way.refused == 2 ? EPERM : 0), fs(way.refused > 0 ? static_cast<FileSystem&>(no_link) : real_file_system()) {}
  testing::NoLinkFileSystem no_link;
  FaultyFileSystem fs;
};

TEST(RenameNoreplace, MovesToAFreeName) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    const auto from = dir.write("a.txt", "content");
    WayFileSystem way_fs(way);
    FaultyFileSystem& fs = way_fs.fs;

    ASSERT_TRUE(rename_noreplace(from, dir / "b.txt", fs));

    EXPECT_EQ(listing(dir.path()), "b.txt");
    EXPECT_EQ(dir.read("b.txt"), "content");
    EXPECT_EQ(fs.calls(FsOp::kLink), way.refused > 0 ? 1 : 0);
    EXPECT_EQ(listing(dir.path()), "b.txt") << "no placeholder stays";
  }
}

TEST(RenameNoreplace, NeverReplacesAnExistingFile) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    const auto from = dir.write("a.txt", "mine");
    const auto to = dir.write("b.txt", "theirs");
    WayFileSystem way_fs(way);
    FaultyFileSystem& fs = way_fs.fs;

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
    WayFileSystem way_fs(way);
    FaultyFileSystem& fs = way_fs.fs;
    ASSERT_EQ(path_exists(to, fs), false);
    fs.run_before(FsOp::kRename, [&](const FsCall&) { dir.write("b.txt", "appeared"); });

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

// The third way: the name is claimed by an empty file of ours first.
TEST(RenameNoreplace, AClaimThatFailsRemovesOnlyItsOwnPlaceholder) {
  struct Case {
    const char* name;
    std::function<void(FaultyFileSystem&, TempDir&)> fault;
    int error;
    const char* listing;
  };
  const Case kCases[] = {
      // The rename over the placeholder fails (another file system, a full
      // folder): the placeholder goes.
      {"rename over it fails",
       [](FaultyFileSystem& fs, TempDir&) { fs.fail_nth(FsOp::kRename, 2, EXDEV); }, EXDEV, "a.txt"},
      // Someone removed the placeholder and put a file of theirs there
      // before the rename: theirs is neither replaced nor removed.
      {"a stranger took its place",
       [](FaultyFileSystem& fs, TempDir& dir) {
         fs.add_rule(FaultRule{.op = FsOp::kLstat,
                               .matches = [to = dir / "b.txt"](const FsCall& call) { return call.path == to; },
                               .before = [&dir](const FsCall&) {
                                 std::filesystem::remove(dir / "b.txt");
                                 dir.write("b.txt", "theirs");
                               }});
       },
       EEXIST, "a.txt,b.txt"},
      // The placeholder cannot be looked at: it goes at once.
      {"its identity is unknown", [](FaultyFileSystem& fs, TempDir&) { fs.fail_nth(FsOp::kFstat, 1, EIO); }, EIO,
       "a.txt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto from = dir.write("a.txt", "mine");
    testing::NoLinkFileSystem no_link;
    FaultyFileSystem fs(no_link);
    c.fault(fs, dir);

    auto renamed = rename_noreplace_os(from, dir / "b.txt", fs, nullptr);

    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error(), c.error);
    EXPECT_EQ(listing(dir.path()), c.listing);
    EXPECT_EQ(dir.read("a.txt"), "mine");
    if (c.error == EEXIST) {
      EXPECT_EQ(dir.read("b.txt"), "theirs");
    }
  }
}

TEST(RenameNoreplace, AFileSystemIsAskedOnceForTheWaysItRefuses) {
  for (const int link_error : {EPERM, EOPNOTSUPP, ENOSYS}) {
    TempDir dir;
    testing::NoLinkFileSystem no_link(link_error);
    for (int i = 0; i < 20; ++i) {
      const std::string name = std::to_string(i);
      ASSERT_TRUE(rename_noreplace(dir.write(name, name), dir / (name + ".moved"), no_link));
    }
    EXPECT_EQ(no_link.refused_renames(), 1);
    EXPECT_EQ(no_link.refused_links(), 1);
    EXPECT_EQ(dir.read("19.moved"), "19");
    // Another instance, as a test double over the same disk, asks again.
    testing::NoLinkFileSystem other(link_error);
    ASSERT_TRUE(rename_noreplace(dir / "0.moved", dir / "0.again", other));
    EXPECT_EQ(other.refused_renames(), 1);
  }
}

// Notes every name claimed; fails when told to.
struct NotingWatch final : ClaimWatch {
  Status claiming(const std::filesystem::path& to) override {
    if (refuse) return fail(error_from_errno(to, ENOSPC));
    claimed.push_back(to);
    return {};
  }
  std::vector<std::filesystem::path> claimed;
  bool refuse = false;
};

TEST(RenameNoreplace, TheClaimsHandedToThePlacingAreToldBeforeTheClaim) {
  TempDir dir;
  testing::NoLinkFileSystem no_link;
  NotingWatch watch;
  ASSERT_TRUE(rename_noreplace(dir.write("a.txt", "a"), dir / "b.txt", no_link, &watch));
  EXPECT_EQ(watch.claimed, std::vector<std::filesystem::path>{dir / "b.txt"});

  // Where a rename does it, nothing is claimed and nothing told.
  ASSERT_TRUE(rename_noreplace(dir / "b.txt", dir / "c.txt", real_file_system(), &watch));
  EXPECT_EQ(watch.claimed.size(), 1u);

  // A claim that cannot be noted down is not made.
  watch.refuse = true;
  auto refused = rename_noreplace_os(dir / "c.txt", dir / "d.txt", no_link, &watch);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), EIO);
  EXPECT_EQ(listing(dir.path()), "c.txt");

  // A placing on another thread tells the claims it is handed, whatever
  // thread made them.
  watch.refuse = false;
  std::thread([&] { ASSERT_TRUE(rename_noreplace(dir / "c.txt", dir / "d.txt", no_link, &watch)); }).join();
  EXPECT_EQ(watch.claimed, (std::vector<std::filesystem::path>{dir / "b.txt", dir / "d.txt"}));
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
