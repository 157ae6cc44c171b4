#include "fs/case_folding_file_system.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;

TEST(CaseFoldingFileSystem, NamesAreFoundWhateverTheirCaseUnderItsRootOnly) {
  testing::TempDir dir;
  dir.write("stick/Images/b.JPG", "the user's photo");
  dir.write("home/b.JPG", "elsewhere");
  CaseFoldingFileSystem fs(dir / "stick");

  EXPECT_TRUE(fs.lstat(dir / "stick/images/B.jpg"));
  EXPECT_FALSE(fs.lstat(dir / "home/b.jpg"));
  auto claimed = fs.open(dir / "stick/Images/b.jpg", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error(), EEXIST);

  // Set aside under a name of its own, and back under the name it had.
  ASSERT_TRUE(fs.rename(dir / "stick/Images/b.jpg", dir / "stick/Images/b.jpg.replaced-1", RenameMode::kNoReplace));
  EXPECT_EQ(listing(dir / "stick/Images"), "b.jpg.replaced-1");
  ASSERT_TRUE(fs.rename(dir / "stick/Images/b.jpg.replaced-1", dir / "stick/Images/b.JPG", RenameMode::kNoReplace));
  EXPECT_EQ(listing(dir / "stick/Images"), "b.JPG");

  // Another spelling of a name taken is taken; a new spelling of its own name is its to take.
  dir.write("stick/Images/c.txt", "c");
  EXPECT_EQ(fs.rename(dir / "stick/Images/c.txt", dir / "stick/Images/B.jpg", RenameMode::kNoReplace).error(), EEXIST);
  ASSERT_TRUE(fs.rename(dir / "stick/Images/b.JPG", dir / "stick/Images/b.jpg", RenameMode::kNoReplace));
  EXPECT_EQ(listing(dir / "stick/Images"), "b.jpg,c.txt");
  EXPECT_EQ(dir.read("stick/Images/b.jpg"), "the user's photo");
}

}  // namespace
}  // namespace ordanex
