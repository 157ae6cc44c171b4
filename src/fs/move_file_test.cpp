/*
 * Checks move_noreplace on real files through FaultyFileSystem, staging the cross-file-system path
 * by failing a rename with EXDEV instead of needing a second mount. The fixture's after_copy hook
 * lets a case change or remove the source in the window between the copy taking its name and the
 * source being checked and unlinked.
 */
#include "fs/move_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>

#include "fs/faulty_file_system.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;
using fs_testing::os_code_of;
using fs_testing::path_of;
using fs_testing::source_text_of;
using testing::TempDir;

// src/report.pdf to be moved into the empty dst/. `cross_devices` makes the
// first rename answer EXDEV, as a move to another file system does.
class MoveNoreplaceTest : public ::testing::Test {
 public:
  MoveNoreplaceTest() {
    from_ = dir_.write("src/report.pdf", "the report");
    std::filesystem::create_directory(dir_ / "dst");
    to_ = dir_ / "dst" / "report.pdf";
  }

  // Only the first rename fails. That is the no-replace attempt in rename_noreplace_os, so
  // move_noreplace falls back to copy_then_delete while any later rename runs normally.
  void cross_devices() { fs_.fail_nth(FsOp::kRename, 1, EXDEV); }
  // Runs `hook` once the copy stands at its final name, before the source
  // is checked and deleted.
  void after_copy(std::function<void()> hook) {
    // Matching on dst keeps the hook off the sync of src that follows the unlink of the source.
    fs_.add_rule({.op = FsOp::kSyncDir,
                  .matches = [this](const FsCall& call) { return call.path == dir_ / "dst"; },
                  .before = [hook](const FsCall&) { hook(); }});
  }

  TempDir dir_;
  FaultyFileSystem fs_;
  std::filesystem::path from_;
  std::filesystem::path to_;
};

TEST_F(MoveNoreplaceTest, RenamesOnOneFileSystem) {
  auto moved = move_noreplace(from_, to_, fs_);
  ASSERT_EQ(moved, MoveMethod::kRenamed);
  EXPECT_EQ(listing(dir_ / "src"), "");
  EXPECT_EQ(dir_.read("dst/report.pdf"), "the report");
}

TEST_F(MoveNoreplaceTest, CopiesThenDeletesAcrossFileSystems) {
  cross_devices();
  const struct stat before = fs_testing::lstat_of(from_);

  auto moved = move_noreplace(from_, to_, fs_);

  ASSERT_EQ(moved, MoveMethod::kCopiedAndDeleted);
  EXPECT_EQ(listing(dir_ / "src"), "");
  EXPECT_EQ(listing(dir_ / "dst"), "report.pdf");
  EXPECT_EQ(dir_.read("dst/report.pdf"), "the report");
  // Equal nanoseconds show that the copy carries the source's modification time over.
  EXPECT_EQ(fs_testing::lstat_of(to_).st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(MoveNoreplaceTest, NeverReplacesAnExistingFile) {
  struct Case {
    const char* name;
    bool cross;
  };
  const Case kCases[] = {{"same file system", false}, {"across file systems", true}};
  dir_.write("dst/report.pdf", "theirs");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs_.clear();
    if (c.cross) cross_devices();

    // On one file system the no-replace rename itself meets EEXIST; across file systems the copy
    // refuses the taken name. Either way the error names `to` and both files keep their text.
    auto moved = move_noreplace(from_, to_, fs_);

    ASSERT_FALSE(moved);
    EXPECT_EQ(path_of(moved.error()), to_);
    EXPECT_EQ(os_code_of(moved.error()), EEXIST);
    EXPECT_EQ(dir_.read("src/report.pdf"), "the report");
    EXPECT_EQ(dir_.read("dst/report.pdf"), "theirs");
    EXPECT_EQ(listing(dir_ / "dst"), "report.pdf");
  }
}

// The source is deleted only while it is still the file that was copied; a
// failure never loses the one version of the file that is left.
TEST_F(MoveNoreplaceTest, KeepsTheSourceUnlessItIsStillTheFileCopied) {
  struct Case {
    const char* name;
    std::function<void(MoveNoreplaceTest&)> setup;
    const char* source_after;
    const char* destination_after;
  };
  // Rewritten: the identity check fails and the source remains, so the copy is unlinked. Deleted:
  // path_exists says false, so the copy stays as the one version. Failed unlink: the source
  // remains and the copy goes.
  const Case kCases[] = {
      {"source rewritten after the copy",
       [](MoveNoreplaceTest& t) { t.after_copy([&t] { t.dir_.write("src/report.pdf", "edited"); }); }, "edited",
       "<missing>"},
      {"source deleted after the copy",
       [](MoveNoreplaceTest& t) { t.after_copy([&t] { std::filesystem::remove(t.from_); }); }, "<missing>",
       "the report"},
      {"deleting the source fails",
       [](MoveNoreplaceTest& t) {
         // Only the source's unlink fails, so the cleanup unlink of the copy still goes through.
         t.fs_.fail_matching(
             FsOp::kUnlink, [&t](const auto& path) { return path == t.from_; }, EIO);
       },
       "the report", "<missing>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the original source and no copy at `to`.
    dir_.write("src/report.pdf", "the report");
    std::filesystem::remove(to_);
    fs_.clear();
    cross_devices();
    c.setup(*this);

    auto moved = move_noreplace(from_, to_, fs_);

    ASSERT_FALSE(moved);
    EXPECT_EQ(path_of(moved.error()), from_);
    EXPECT_EQ(dir_.read("src/report.pdf"), c.source_after);
    EXPECT_EQ(dir_.read("dst/report.pdf"), c.destination_after);
    // An empty listing also shows that nothing else was left behind in dst.
    EXPECT_EQ(listing(dir_ / "dst"), c.destination_after == std::string("<missing>") ? "" : "report.pdf");
  }
}

TEST_F(MoveNoreplaceTest, AChangedSourceIsReportedAsSuch) {
  cross_devices();
  after_copy([this] { dir_.write("src/report.pdf", "edited"); });
  auto moved = move_noreplace(from_, to_, fs_);
  ASSERT_FALSE(moved);
  EXPECT_EQ(source_text_of(moved.error()), "file changed while it was being copied");
}

TEST_F(MoveNoreplaceTest, AFolderIsNotCopiedAcrossFileSystems) {
  std::filesystem::create_directory(dir_ / "src" / "album");
  cross_devices();

  // The rename meets EXDEV, then lstat finds a folder, so copy_then_delete gives EXDEV for the
  // source before copying anything.
  auto moved = move_noreplace(dir_ / "src" / "album", dir_ / "dst" / "album", fs_);

  ASSERT_FALSE(moved);
  EXPECT_EQ(os_code_of(moved.error()), EXDEV);
  EXPECT_EQ(listing(dir_ / "src"), "album,report.pdf");
  EXPECT_EQ(listing(dir_ / "dst"), "");
}

}  // namespace
}  // namespace ordanex
