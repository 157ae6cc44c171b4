/*
 * Exercises durable_copy on real temporary folders, mostly through a FaultyFileSystem that fails a
 * chosen call, caps transfer sizes or runs a hook before a call. Each table-driven test builds a
 * fresh FaultyFileSystem per case so skip counts and hooks never carry over, and undoes whatever
 * the previous case left in the folders. The checks cover the copied bytes, mode and times, the
 * returned identities, what the CopySeen was told, failures that leave dst/ empty, refusing to
 * replace a file, size checks, FIFOs, and the hidden partial names.
 */
#include "fs/durable_copy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "fs/faulty_file_system.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;
using fs_testing::lstat_of;
using fs_testing::os_code_of;
using fs_testing::path_of;
using fs_testing::source_text_of;
using testing::TempDir;

// A source in src/ and an empty dst/ folder, so a test can state that dst/
// holds exactly the copy, or nothing at all.
class DurableCopyTest : public ::testing::Test {
 protected:
  // 300 KiB plus 7 bytes (307207) divides by none of the caps the cases set (1000, 4096, 10 KiB,
  // 100 KiB), so every chunked copy ends with a short last piece. The varying byte pattern makes a
  // chunk written at the wrong offset show up in the comparison.
  DurableCopyTest() {
    content_.resize(300 * 1024 + 7);
    for (std::size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>(i * 7 % 253);
    from_ = dir_.write("src/photo.jpg", content_);
    std::filesystem::create_directory(dir_ / "dst");
    to_ = dir_ / "dst" / "photo.jpg";
    ::chmod(from_.c_str(), 0640);
    // times[0] is the access time and times[1] the modification time; the nonzero nanoseconds
    // (123456789) check that sub-second precision survives the copy.
    const struct timespec times[2] = {{1'600'000'000, 5}, {1'500'000'000, 123'456'789}};
    ::utimensat(AT_FDCWD, from_.c_str(), times, 0);
  }

  TempDir dir_;
  std::string content_;
  std::filesystem::path from_;
  std::filesystem::path to_;
};

TEST_F(DurableCopyTest, CopiesContentModeAndTimes) {
  struct Case {
    const char* name;
    std::function<void(FaultyFileSystem&)> setup;
    bool read_through;  // every byte read and written here, none by the kernel alone
  };
  // Where the kernel copies at all (the test's disk may not let it), the
  // bytes it copied pass by unseen.
  const Case kCases[] = {
      {"copy_file_range", [](FaultyFileSystem&) {}, false},
      {"copy_file_range a little at a time", [](FaultyFileSystem& fs) { fs.limit_transfer_size(4096); }, false},
      {"read and write where copy_file_range cannot",
       [](FaultyFileSystem& fs) { fs.fail_nth(FsOp::kCopyFileRange, 1, EXDEV); }, true},
      {"read and write with short writes",
       [](FaultyFileSystem& fs) {
         fs.fail_nth(FsOp::kCopyFileRange, 1, ENOSYS);
         fs.limit_transfer_size(1000);
       },
       true},
      {"copy_file_range refused halfway",
       [](FaultyFileSystem& fs) {
         fs.limit_transfer_size(100 * 1024);
         fs.fail_nth(FsOp::kCopyFileRange, 2, EINVAL);
       },
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every case copies to the same name, and durable_copy refuses an existing destination, so the
    // previous case's copy is removed first.
    std::filesystem::remove(to_);
    // A new FaultyFileSystem per case, so no rule, skip count or cap leaks from one case into the
    // next.
    FaultyFileSystem fs;
    c.setup(fs);
    std::string seen;
    const CopySeen sink = [&](std::span<const std::byte> bytes) {
      seen.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };

    auto copied = durable_copy(from_, to_, fs, CopyFlush::kNow, nullptr, sink);

    ASSERT_TRUE(copied) << format_app_error(copied.error());
    // Checked one way only: where the test's disk cannot copy in the kernel, even the
    // copy_file_range cases end up read through.
    if (c.read_through) {
      EXPECT_TRUE(copied->read_through);
    }
    // Read through, the CopySeen saw every byte; otherwise it saw only what followed the kernel's
    // part. In the halfway case the first call moves 102400 bytes and the second fails, so seen
    // holds the last 204807 bytes. With no fault seen may be empty, which still counts as a
    // suffix.
    if (copied->read_through) {
      EXPECT_EQ(seen, content_);
    } else {
      EXPECT_LT(seen.size(), content_.size());
      EXPECT_TRUE(std::string_view(content_).ends_with(seen)) << "the bytes read after the kernel's";
    }
    EXPECT_EQ(dir_.read("dst/photo.jpg"), content_);
    EXPECT_EQ(listing(dir_ / "dst"), "photo.jpg");
    const struct stat copy = lstat_of(to_);
    // Masking with 07777 keeps set-ID and sticky bits in the comparison, not just the rwx bits.
    EXPECT_EQ(copy.st_mode & 07777, 0640u);
    EXPECT_EQ(copy.st_mtim.tv_sec, 1'500'000'000);
    EXPECT_EQ(copy.st_mtim.tv_nsec, 123'456'789);
    // The returned source identity matches the source as it stands after the copy, so the source
    // was not altered.
    EXPECT_EQ(copied->source, identity_of(lstat_of(from_)));
    EXPECT_EQ(copied->copy, identity_of(copy));
  }
}

TEST_F(DurableCopyTest, NeverCopiesSetIdBits) {
  ::chmod(from_.c_str(), 06755);
  // 06755 has set-user-ID and set-group-ID set; only the 0755 permission bits may reach the copy.
  ASSERT_TRUE(durable_copy(from_, to_));
  EXPECT_EQ(lstat_of(to_).st_mode & 07777, 0755u);
}

// Whatever fails, the destination folder is left as it was (no partial file
// at the final name, no hidden temporary file) and the source is untouched.
TEST_F(DurableCopyTest, AFailureLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::function<void(FaultyFileSystem&)> setup;
    int error;
  };
  const Case kCases[] = {
      {"disk full in copy_file_range", [](FaultyFileSystem& fs) { fs.fail_nth(FsOp::kCopyFileRange, 1, ENOSPC); },
       ENOSPC},
      {"disk full after a first short write",
       [](FaultyFileSystem& fs) {
         // EXDEV sends the copy to read and write, the 10 KiB cap makes each write short, and the
         // third write fails: two 10240-byte writes have already landed in the hidden file, which
         // must still be removed.
         fs.fail_nth(FsOp::kCopyFileRange, 1, EXDEV);
         fs.limit_transfer_size(10 * 1024);
         fs.fail_nth(FsOp::kWrite, 3, ENOSPC);
       },
       ENOSPC},
      {"I/O error writing",
       [](FaultyFileSystem& fs) {
         // EOPNOTSUPP also falls back to read and write, so the very first write meets EIO.
         fs.fail_nth(FsOp::kCopyFileRange, 1, EOPNOTSUPP);
         fs.fail_nth(FsOp::kWrite, 1, EIO);
       },
       EIO},
      {"setting the mode", [](FaultyFileSystem& fs) { fs.fail_nth(FsOp::kFchmod, 1, EIO); }, EIO},
      {"setting the times", [](FaultyFileSystem& fs) { fs.fail_nth(FsOp::kFutimens, 1, EIO); }, EIO},
      {"flushing the copy", [](FaultyFileSystem& fs) { fs.fail_nth(FsOp::kFsync, 1, EIO); }, EIO},
      {"giving the copy its name", [](FaultyFileSystem& fs) { fs.fail_nth(FsOp::kRename, 1, EIO); }, EIO},
      {"flushing the folder after the rename", [](FaultyFileSystem& fs) { fs.fail_nth(FsOp::kSyncDir, 1, EIO); }, EIO},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FaultyFileSystem fs;
    c.setup(fs);

    auto copied = durable_copy(from_, to_, fs);

    ASSERT_FALSE(copied);
    // Every case is named by `to`, including copy_file_range failures, since only reading `from`
    // is blamed on `from`.
    EXPECT_EQ(path_of(copied.error()), to_);
    EXPECT_EQ(os_code_of(copied.error()), c.error);
    // An empty listing shows the hidden partial file was removed as well, not merely kept from the
    // final name.
    EXPECT_EQ(listing(dir_ / "dst"), "");
    EXPECT_EQ(dir_.read("src/photo.jpg"), content_);
  }
}

TEST_F(DurableCopyTest, NeverReplacesAFileAtTheDestination) {
  struct Case {
    const char* name;
    bool exists_before;
  };
  const Case kCases[] = {{"there from the start", true}, {"appears during the copy", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The first case leaves "theirs" at the destination, so it is removed before the second case
    // decides whether it exists.
    std::filesystem::remove(to_);
    FaultyFileSystem fs;
    if (c.exists_before) {
      dir_.write("dst/photo.jpg", "theirs");
    } else {
      // The file appears after the copy's data is written but before the rename, so only the
      // rename that refuses to replace can catch it.
      fs.run_before(FsOp::kFsync, [&](const FsCall&) { dir_.write("dst/photo.jpg", "theirs"); });
    }

    auto copied = durable_copy(from_, to_, fs);

    ASSERT_FALSE(copied);
    EXPECT_EQ(path_of(copied.error()), to_);
    EXPECT_EQ(os_code_of(copied.error()), EEXIST);
    // The other file keeps its content and is the only entry: nothing of the copy is left beside
    // it.
    EXPECT_EQ(dir_.read("dst/photo.jpg"), "theirs");
    EXPECT_EQ(listing(dir_ / "dst"), "photo.jpg");
  }
}

// A copy whose size differs from the source's is never given the final
// name: the source grew while being copied, or the copy lost its tail.
TEST_F(DurableCopyTest, ASizeThatDoesNotMatchIsAnError) {
  struct Case {
    const char* name;
    std::function<void(const FsCall&)> before_fsync;
    std::filesystem::path named;
    const char* text;
  };
  const Case kCases[] = {
      {"source appended to", [&](const FsCall&) { dir_.write("src/photo.jpg", content_ + "more"); }, from_,
       "file changed while it was being copied"},
      {"copy cut short", [](const FsCall& call) { ::truncate(call.path.c_str(), 10); }, to_,
       "copy is not the size of its source (short write)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Restores the source, which the appending case grew.
    dir_.write("src/photo.jpg", content_);
    FaultyFileSystem fs;
    // Both hooks run just before the copy's fsync, after its data is written; call.path there is
    // the hidden copy, which the truncating case cuts to 10 bytes.
    fs.run_before(FsOp::kFsync, c.before_fsync);

    auto copied = durable_copy(from_, to_, fs);

    ASSERT_FALSE(copied);
    // A grown source is blamed on `from`, a copy that lost its tail on `to`.
    EXPECT_EQ(path_of(copied.error()), c.named);
    EXPECT_EQ(source_text_of(copied.error()), c.text);
    EXPECT_EQ(listing(dir_ / "dst"), "");
  }
}

TEST_F(DurableCopyTest, RefusesAFifoWithoutWaiting) {
  const auto fifo = dir_ / "src" / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With no writer, a blocking open of a FIFO for reading would wait forever, so this test would
  // hang rather than fail if the copy opened it that way.
  auto copied = durable_copy(fifo, dir_ / "dst" / "pipe");
  ASSERT_FALSE(copied);
  EXPECT_EQ(source_text_of(copied.error()), "not a regular file");
  EXPECT_EQ(listing(dir_ / "dst"), "");
}

TEST(PartialCopyName, IsHiddenUniqueAndFitsTheNameLimit) {
  struct Case {
    std::string name;
    std::string prefix;
  };
  // ".photo.jpg.ordanex-partial-" is 27 bytes, so the name is 33. For the 255-byte name the stem
  // is cut to 231 bytes: 1 + 231 + 17 + 6 = 255, exactly the limit.
  const Case kCases[] = {
      {"photo.jpg", ".photo.jpg.ordanex-partial-"},
      {std::string(255, 'n'), "." + std::string(231, 'n') + ".ordanex-partial-"},
  };
  for (const Case& c : kCases) {
    const std::string first = partial_copy_name("/d/" + c.name);
    const std::string second = partial_copy_name("/d/" + c.name);
    EXPECT_TRUE(first.starts_with(c.prefix)) << first;
    EXPECT_EQ(first.size(), c.prefix.size() + 6);
    EXPECT_LE(first.size(), 255u);
    // The six random characters make two names for the same destination differ.
    EXPECT_NE(first, second);
  }
}

TEST(DurableCopy, CopiesAFileWithTheLongestName) {
  TempDir dir;
  const std::string name(255, 'n');
  const auto from = dir.write("src/" + name, "x");
  std::filesystem::create_directory(dir / "dst");
  // Without cutting, the hidden name for a 255-byte name would pass the limit and the copy could
  // not even begin.
  ASSERT_TRUE(durable_copy(from, dir / "dst" / name));
  EXPECT_EQ(dir.read("dst/" + name), "x");
}

TEST(PartialCopyName, RecognisesOnlyOurOwnUnfinishedCopies) {
  struct Case {
    const char* name;
    bool partial;
  };
  // Rejected: a name with no leading dot, five trailing characters, a character that is neither a
  // letter nor a digit, and no trailing characters at all.
  const Case kCases[] = {
      {".report.pdf.ordanex-partial-a1B2c3", true},  {".x.ordanex-partial-000000", true},
      {"report.pdf.ordanex-partial-a1B2c3", false},  // not hidden: not one of ours
      {".report.pdf.ordanex-partial-a1B2c", false},  // five characters
      {".report.pdf.ordanex-partial-a1B2c!", false}, {".report.pdf.ordanex-partial", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_partial_copy_name(c.name), c.partial) << c.name;
  EXPECT_TRUE(is_partial_copy_name(partial_copy_name("/d/report.pdf")));
  // A name cut to the length limit must still be recognised, or a scan would treat it as an
  // ordinary file.
  EXPECT_TRUE(is_partial_copy_name(partial_copy_name("/d/" + std::string(255, 'x'))));
}

}  // namespace
}  // namespace ordanex
