/*
 * Exercises temp_path_for, unique_temp_path_for and write_file_atomic against real temporary
 * folders. Most tests use the default file system. Where a step must fail, be cut short or run in
 * pieces, they go through a FaultyFileSystem told to fail one call of one operation with a chosen
 * errno or to limit each transfer. Many tests compare the folder listing afterwards, so a
 * temporary file left behind shows up as an extra name. The concurrency tests run writers as
 * threads or as child processes while a reader checks that every read is one writer's whole
 * content.
 */
#include "fs/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "fs/faulty_file_system.hpp"
#include "fs/read_file.hpp"
#include "fs/test_children.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;
using fs_testing::os_code_of;
using fs_testing::path_of;
using testing::TempDir;

// replace_extension drops only the last extension ("archive.tar.gz" -> "archive.tar.tmp"). A name
// that starts with a dot and has no other dot, such as ".hidden", has no extension, so ".tmp" is
// appended.
TEST(TempPathFor, ReplacesTheExtensionWithTmp) {
  struct Case {
    const char* target;
    const char* temp;
  };
  const Case kCases[] = {
      {"/c/settings.json", "/c/settings.tmp"},
      {"/c/abc", "/c/abc.tmp"},
      {"/c/archive.tar.gz", "/c/archive.tar.tmp"},
      {"/c/.hidden", "/c/.hidden.tmp"},
      {"/c/9f1c.json", "/c/9f1c.tmp"},
      {"relative/presets.json", "relative/presets.tmp"},
      // Never the target itself, or the target would be truncated in place.
      {"/c/a.tmp", "/c/a.tmp.tmp"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(temp_path_for(c.target), std::filesystem::path(c.temp)) << c.target;
  }
}

// A listing of exactly "settings.json" shows that the temporary file was renamed onto the target
// and that no second name is left.
TEST(WriteFileAtomic, ReplacesTheContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto target = dir.write("settings.json", "old content");

  ASSERT_TRUE(write_file_atomic(target, "new"));

  EXPECT_EQ(dir.read("settings.json"), "new");
  EXPECT_EQ(listing(dir.path()), "settings.json");
}

// The mode is masked with 0777 so the file-type bits stay out of the comparison. The 0600 comes
// from the fchmod on the temporary file, which keeps its mode through the rename.
TEST(WriteFileAtomic, CreatesAMissingFileWithOwnerOnlyAccess) {
  TempDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "presets.json", "[]"));
  EXPECT_EQ(dir.read("presets.json"), "[]");
  EXPECT_EQ(fs_testing::lstat_of(dir / "presets.json").st_mode & 0777, 0600u);
}

// remove_all takes away both folder levels, so the second write must create "config" and
// "config/ordanex" again. The mode check is on the innermost folder only.
TEST(WriteFileAtomic, RecreatesAFolderDeletedWhileRunning) {
  TempDir dir;
  const auto folder = dir / "config" / "ordanex";
  ASSERT_TRUE(write_file_atomic(folder / "settings.json", "1"));
  std::filesystem::remove_all(dir / "config");

  ASSERT_TRUE(write_file_atomic(folder / "settings.json", "2"));

  EXPECT_EQ(dir.read("config/ordanex/settings.json"), "2");
  EXPECT_EQ(fs_testing::lstat_of(folder).st_mode & 0777, 0700u);
}

// "settings.tmp" is the name temp_path_for gives "settings.json". The write goes through a unique
// hidden name instead, so the longer leftover keeps its bytes and both files stay listed.
TEST(WriteFileAtomic, ATemporaryFileLeftByAnEarlierFailureIsNeitherUsedNorChanged) {
  TempDir dir;
  dir.write("settings.tmp", "a much longer leftover from a failed write");
  ASSERT_TRUE(write_file_atomic(dir / "settings.json", "new"));
  EXPECT_EQ(dir.read("settings.json"), "new");
  EXPECT_EQ(dir.read("settings.tmp"), "a much longer leftover from a failed write");
  EXPECT_EQ(listing(dir.path()), "settings.json,settings.tmp");
}

// Whatever stands beside the target, and whatever the umask, the new file is
// a regular file of the writer's own with owner-only access, and nothing
// outside the target is written.
TEST(WriteFileAtomic, LeftoversAndTheUmaskNeverDecideTheModeOrWhereTheBytesGo) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> prepare;
    mode_t umask;
  };
  // Every case sets up one hazard in a fresh folder after "cfg/settings.json" exists. The hazards
  // are a world-writable file at the old temporary name, a link there (live or dangling), a
  // world-writable target, and umask 0277, which would strip the owner's write bit from a file
  // created with 0600. Exclusive creation at a fresh hidden name with O_NOFOLLOW, followed by the
  // fchmod to 0600, gives the same result in each case.
  const Case kCases[] = {
      {"a world-writable leftover of the old temporary name",
       [](const TempDir& dir) {
         const auto leftover = dir.write("cfg/settings.tmp", "stale");
         ::chmod(leftover.c_str(), 0666);
       },
       022},
      {"a leftover that is a link to a file elsewhere",
       [](const TempDir& dir) { std::filesystem::create_symlink(dir / "victim.txt", dir / "cfg/settings.tmp"); }, 022},
      {"a dangling link at the old temporary name",
       [](const TempDir& dir) { std::filesystem::create_symlink(dir / "nowhere.txt", dir / "cfg/settings.tmp"); }, 022},
      {"a target that is world-writable now",
       [](const TempDir& dir) { ::chmod((dir / "cfg/settings.json").c_str(), 0666); }, 022},
      {"a umask that takes the owner's write bit", [](const TempDir&) {}, 0277},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("victim.txt", "untouched");
    dir.write("cfg/settings.json", "old");
    c.prepare(dir);
    // The umask belongs to the whole process. It is restored before the ASSERT below can return,
    // so a failing case leaves no changed umask behind for later cases and tests.
    const mode_t saved_umask = ::umask(c.umask);

    auto written = write_file_atomic(dir / "cfg/settings.json", "new");

    ::umask(saved_umask);
    ASSERT_TRUE(written) << format_app_error(written.error());
    // lstat rather than stat, so a symbolic link standing at the target name fails S_ISREG instead
    // of being followed.
    const struct stat info = fs_testing::lstat_of(dir / "cfg/settings.json");
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(dir.read("cfg/settings.json"), "new");
    EXPECT_EQ(dir.read("victim.txt"), "untouched");
    // nowhere.txt would exist only if a write had gone through the dangling link.
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.txt"));
  }
}

TEST(UniqueTempPathFor, GivesAHiddenSiblingOfItsOwnThatFitsInANameOfTheFileSystem) {
  const std::filesystem::path target = "/c/settings.json";
  // Each call takes 48 fresh random bits (12 hexadecimal digits of 4 bits each), so two calls in a
  // row differ. The expected length is 15 for ".settings.json." plus 12 digits plus 4 for ".tmp",
  // which is 31.
  const auto first = unique_temp_path_for(target);
  const auto second = unique_temp_path_for(target);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.parent_path(), target.parent_path());
  EXPECT_TRUE(first.filename().string().starts_with(".settings.json.")) << first;
  EXPECT_EQ(first.extension(), ".tmp");
  EXPECT_EQ(first.filename().string().size(), std::string(".settings.json.").size() + 12 + 4);

  // "." plus 255 bytes plus the 17-byte suffix would make 273 bytes. unique_temp_path_for cuts the
  // dotted name to 238 bytes, so the whole name is exactly 255.
  const std::string longest(255, 'n');
  EXPECT_EQ(unique_temp_path_for(std::filesystem::path("/c") / longest).filename().string().size(), 255u);
}

// With each transfer limited to 3 bytes, 1000 bytes need at least 334 write calls. The content
// matches only if write_all keeps going after every short write.
TEST(WriteFileAtomic, WritesEverythingDespiteShortWrites) {
  TempDir dir;
  FaultyFileSystem fs;
  fs.limit_transfer_size(3);
  const std::string content(1000, 'x');
  ASSERT_TRUE(write_file_atomic(dir / "a.json", content, fs));
  EXPECT_EQ(dir.read("a.json"), content);
}

// Each failure names the path it concerns, keeps the old target and leaves
// no temporary file behind.
TEST(WriteFileAtomic, AFailingStepNamesItsPathAndKeepsTheOldTarget) {
  // The path each error must name. It is the parent folder for mkdir and the target for the
  // rename. For the steps on the temporary file it is a hidden ".settings.json.*.tmp" name in the
  // folder, matched by shape because its random part is unknown.
  enum class Named { kParent, kTemp, kTarget };
  struct Case {
    const char* name;
    FsOp op;
    int error;
    Named named;
    const char* target_after;
  };
  const Case kCases[] = {
      {"creating the folder", FsOp::kMkdir, EIO, Named::kParent, "<missing>"},
      {"creating the temporary file", FsOp::kOpen, ENOSPC, Named::kTemp, "old"},
      {"setting its mode", FsOp::kFchmod, EIO, Named::kTemp, "old"},
      {"writing, disk full", FsOp::kWrite, ENOSPC, Named::kTemp, "old"},
      {"flushing the file", FsOp::kFsync, EIO, Named::kTemp, "old"},
      {"renaming", FsOp::kRename, EIO, Named::kTarget, "old"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto folder = dir / "cfg";
    const auto target = folder / "settings.json";
    // In the mkdir case nothing is written first, so "cfg" is missing and create_dir_all has to
    // call mkdir. Its target_after is the text the table expects dir.read to give for an absent
    // file.
    if (c.op != FsOp::kMkdir) dir.write("cfg/settings.json", "old");
    FaultyFileSystem fs;
    fs.fail_nth(c.op, 1, c.error);

    auto written = write_file_atomic(target, "new", fs);

    ASSERT_FALSE(written);
    const std::filesystem::path named = path_of(written.error());
    switch (c.named) {
      case Named::kParent: EXPECT_EQ(named, folder); break;
      case Named::kTarget: EXPECT_EQ(named, target); break;
      case Named::kTemp:
        EXPECT_EQ(named.parent_path(), folder);
        EXPECT_TRUE(named.filename().string().starts_with(".settings.json.")) << named;
        EXPECT_EQ(named.extension(), ".tmp");
        break;
    }
    // The errno injected into the one failing operation must reach the returned error unchanged.
    EXPECT_EQ(os_code_of(written.error()), c.error);
    EXPECT_EQ(dir.read("cfg/settings.json"), c.target_after);
    // A listing of only "settings.json" shows the temporary file was unlinked on that failure
    // path. The mkdir case has no "cfg" folder to list.
    if (c.op != FsOp::kMkdir) {
      EXPECT_EQ(listing(folder), "settings.json");
    }
  }
}

// Once the rename has happened the file holds the new content: a failing
// folder flush after it is logged, not reported as a failed write (which
// would make callers keep old state or save a second time).
TEST(WriteFileAtomic, AFailedFolderFlushAfterTheRenameIsAWarningNotAFailure) {
  TempDir dir;
  dir.write("cfg/settings.json", "old");
  FaultyFileSystem fs;
  fs.fail_nth(FsOp::kSyncDir, 1, EIO);
  // Collects the log records of this test, which then picks out the single warning by its message
  // and reads its fields.
  log::ScopedCapture logs;

  auto written = write_file_atomic(dir / "cfg/settings.json", "new", fs);

  ASSERT_TRUE(written) << format_app_error(written.error());
  EXPECT_EQ(dir.read("cfg/settings.json"), "new");
  EXPECT_EQ(listing(dir / "cfg"), "settings.json");
  const auto warned = logs.with_message("folder sync failed after replacing a file");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::kWarn);
  EXPECT_EQ(warned[0].field_value("path"), (dir / "cfg/settings.json").string());
  EXPECT_EQ(warned[0].field_value("error"), "Input/output error (os error 5)");
}

// EINVAL from sync_dir is the one errno write_file_atomic passes over without a warning. Other
// errnos are logged as in the test above, and neither kind fails the write.
TEST(WriteFileAtomic, AFileSystemThatCannotSyncFoldersIsNoFailure) {
  TempDir dir;
  FaultyFileSystem fs;
  fs.fail_nth(FsOp::kSyncDir, 1, EINVAL);
  ASSERT_TRUE(write_file_atomic(dir / "a.json", "x", fs));
  EXPECT_EQ(dir.read("a.json"), "x");
}

// Writers of one target take turns in the shared temporary file: each read
// of the target sees one writer's whole content, and the last one stays.
// Writes are cut into small pieces so that writers would interleave inside
// the temporary file if they did not take turns.
TEST(WriteFileAtomic, ConcurrentWritersOfOneTargetNeverMixTheirContent) {
  TempDir dir;
  const auto target = dir / "journal.json";
  FaultyFileSystem fs;
  // Each 16 KiB content moves in pieces of at most 512 bytes, so one write takes at least 32 write
  // calls. Each write_file_atomic call writes through a temporary file of its own.
  fs.limit_transfer_size(512);
  constexpr int kWriters = 8;
  constexpr int kRounds = 10;
  constexpr std::size_t kLength = 16 * 1024;
  auto content_of = [](int writer) { return std::string(kLength, static_cast<char>('a' + writer)); };
  ASSERT_TRUE(write_file_atomic(target, content_of(0), fs));

  // One slot per writer plus a last slot for the reader, so no two threads ever assign the same
  // string.
  std::vector<std::string> failures(kWriters + 1);
  std::vector<std::thread> threads;
  for (int writer = 0; writer < kWriters; ++writer) {
    threads.emplace_back([&, writer] {
      for (int round = 0; round < kRounds; ++round) {
        if (auto written = write_file_atomic(target, content_of(writer), fs); !written) {
          failures[writer] = format_app_error(written.error());
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < kWriters * kRounds; ++round) {
      auto read = read_file_bytes(target);
      if (!read) {
        failures[kWriters] = format_app_error(read.error());
      } else if (read->size() != kLength || read->find_first_not_of(read->front()) != std::string::npos) {
        failures[kWriters] = "a reader saw mixed content";
      }
    }
  });
  for (std::thread& thread : threads) thread.join();

  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  const std::string final_content = dir.read("journal.json");
  ASSERT_EQ(final_content.size(), kLength);
  // Whichever rename came last, the file must be that writer's whole content, recognised by its
  // first letter.
  EXPECT_EQ(final_content, content_of(final_content.front() - 'a'));
  // None of the 81 writes may leave a temporary file in the folder.
  EXPECT_EQ(listing(dir.path()), "journal.json");
}

// Two processes saving one store at once: each save goes through its own
// temporary file, so every save succeeds, every read in a third process
// sees one writer's whole content, and no temporary file is left.
TEST(WriteFileAtomic, WritersInSeveralProcessesNeverMixOrFailEachOther) {
  TempDir dir;
  const auto target = dir / "cfg" / "settings.json";
  constexpr int kWriters = 3;
  constexpr int kRounds = 150;
  constexpr std::size_t kLength = 64 * 1024;
  auto content_of = [](int writer) { return std::string(kLength, static_cast<char>('a' + writer)); };
  ASSERT_TRUE(write_file_atomic(target, content_of(0)));

  // The lambda runs in kWriters child processes, each with its own FaultyFileSystem. It returns 1
  // as soon as one of its 150 writes fails, and wait gives every child's result.
  fs_testing::TestChildren children(kWriters, [&](int writer) {
    FaultyFileSystem fs;
    fs.limit_transfer_size(4096);  // many small writes: a shared temporary file would interleave
    for (int round = 0; round < kRounds; ++round) {
      if (!write_file_atomic(target, content_of(writer), fs)) return 1;
    }
    return 0;
  });
  children.start();
  int mixed = 0;
  int failed_reads = 0;
  // The parent reads for as long as running() reports a child. Every read must find the target,
  // because each rename replaces it in one step.
  while (children.running()) {
    auto read = read_file_bytes(target);
    if (!read) {
      ++failed_reads;
    } else if (read->size() != kLength || read->find_first_not_of(read->front()) != std::string::npos) {
      ++mixed;
    }
  }

  EXPECT_EQ(children.wait(), std::vector<int>(kWriters, 0));
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(failed_reads, 0);
  EXPECT_EQ(listing(dir / "cfg"), "settings.json");
}

}  // namespace
}  // namespace ordanex
