#include "fs/read_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fs/faulty_file_system.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::os_code_of;
using fs_testing::path_of;
using fs_testing::source_text_of;
using testing::TempDir;

TEST(ReadFileBytes, GivesTheWholeContentUnchecked) {
  TempDir dir;
  std::string large(200 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 % 251);
  const auto path = dir.write("large.bin", large);

  auto read = read_file_bytes(path);

  ASSERT_TRUE(read);
  EXPECT_EQ(*read, large);
}

TEST(ReadFileBytes, EmptyFileGivesEmptyContent) {
  TempDir dir;
  auto read = read_file_bytes(dir.write("empty", ""));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "");
}

// None of these may hang or come back as empty content: a FIFO without a
// writer would block a plain open or read forever.
TEST(ReadFileBytes, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const auto folder = dir / "folder";
  const auto fifo = dir / "pipe";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  auto of_folder = read_file_bytes(folder);
  auto of_fifo = read_file_text(fifo);
  auto of_missing = read_file_bytes(dir / "missing");
  auto of_device = read_file_bytes("/dev/zero");

  ASSERT_FALSE(of_folder);
  EXPECT_TRUE(of_folder.error().is<errors::Io>());
  EXPECT_EQ(os_code_of(of_folder.error()), EISDIR);
  ASSERT_FALSE(of_fifo);
  EXPECT_EQ(path_of(of_fifo.error()), fifo);
  EXPECT_EQ(source_text_of(of_fifo.error()), "not a regular file");
  ASSERT_FALSE(of_missing);
  EXPECT_TRUE(of_missing.error().is<errors::PathNotFound>());
  ASSERT_FALSE(of_device);
  EXPECT_EQ(source_text_of(of_device.error()), "not a regular file");
}

TEST(ReadFileBytes, AFailedReadNamesTheFile) {
  TempDir dir;
  const auto path = dir.write("a.json", "{}");
  FaultyFileSystem fs;
  fs.fail_nth(FsOp::kRead, 1, EIO);

  auto read = read_file_bytes(path, fs);

  ASSERT_FALSE(read);
  EXPECT_EQ(path_of(read.error()), path);
  EXPECT_EQ(os_code_of(read.error()), EIO);
}

TEST(ReadFileText, AcceptsOnlyValidUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Case kCases[] = {
      {"ascii", "{\"a\": 1}", true},
      {"empty", "", true},
      {"multi-byte",
       "Stra\xc3\x9f"
       "e \xe2\x82\xac \xf0\x9f\x93\x81",
       true},
      {"latin-1 byte", "caf\xe9", false},
      {"lone continuation byte", "\x80", false},
      {"overlong slash", "\xc0\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"cut-off sequence at the end", "ok\xe2\x82", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.write("settings.json", c.bytes);

    auto read = read_file_text(path);

    ASSERT_EQ(read.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(*read, c.bytes);
    } else {
      EXPECT_TRUE(read.error().is<errors::Io>());
      EXPECT_EQ(path_of(read.error()), path);
      EXPECT_EQ(source_text_of(read.error()), "stream did not contain valid UTF-8");
    }
  }
}

TEST(ReadAtMost, ReadsABoundedRangeWithoutMovingTheOffset) {
  TempDir dir;
  const auto path = dir.write("sample.txt", "0123456789");
  auto file = open_regular_readonly(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->info.st_size, 10);

  struct Case {
    std::uint64_t offset;
    std::size_t max_bytes;
    const char* bytes;
  };
  const Case kCases[] = {
      {0, 4, "0123"}, {0, 100, "0123456789"}, {8, 4, "89"}, {10, 4, ""}, {50, 4, ""}, {3, 0, ""},
  };
  for (const Case& c : kCases) {
    auto read = read_range(*file, c.offset, c.max_bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, c.bytes) << c.offset << "+" << c.max_bytes;
  }
  auto head = read_at_most(*file, 3);
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, "012");
}

// A store has no business being huge: beyond its cap it reads as a file
// too large, at once, without a buffer the size of the file (a sparse file
// of 100 GB would otherwise end the process).
TEST(ReadFileCapped, RefusesAFileBeyondTheCapWithoutReadingIt) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::size_t cap;
    bool fits;
  };
  const Case kCases[] = {
      {"empty", 0, 16, true},
      {"exactly the cap", 16, 16, true},
      {"one byte more", 17, 16, false},
      {"a sparse 100 GB file", 100ull << 30, 1 << 20, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.write("store.json", "");
    std::filesystem::resize_file(path, c.size);
    FaultyFileSystem fs;

    auto bytes = read_file_bytes_capped(path, c.cap, fs);
    auto text = read_file_text_capped(path, c.cap, fs);

    if (c.fits) {
      ASSERT_TRUE(bytes);
      EXPECT_EQ(bytes->size(), c.size);
      EXPECT_TRUE(text);
    } else {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(path_of(bytes.error()), path);
      EXPECT_EQ(os_code_of(bytes.error()), EFBIG);
      ASSERT_FALSE(text);
      EXPECT_EQ(os_code_of(text.error()), EFBIG);
    }
    if (c.size > c.cap && c.size > (1u << 20)) {
      EXPECT_EQ(fs.calls(FsOp::kRead), 0);
    }
  }
}

// A file that grows past the cap after it was opened is caught by what the
// reads find, not trusted by the size it had.
TEST(ReadFileCapped, CatchesAFileThatGrowsPastTheCapWhileRead) {
  TempDir dir;
  const auto path = dir.write("store.json", "0123456789");
  FaultyFileSystem fs;
  fs.run_before(FsOp::kRead, [&](const FsCall&) { std::filesystem::resize_file(path, 300 * 1024); });

  auto read = read_file_bytes_capped(path, 100 * 1024, fs);

  ASSERT_FALSE(read);
  EXPECT_EQ(os_code_of(read.error()), EFBIG);
}

}  // namespace
}  // namespace ordanex
