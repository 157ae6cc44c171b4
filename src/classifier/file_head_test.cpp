/*
 * Checks read_file_head and read_file_prefix through a FaultyFileSystem that counts open and pread
 * calls and can fail or hook them. Each test therefore states both the bytes returned and how many
 * reads they took. Cases cover empty, short, exact-limit and larger files, a file that grows after
 * opening, prefixes inside and beyond the head, failed opens and reads, and a LazyContentText
 * sample compared with a fresh read.
 */
#include "classifier/file_head.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "classifier/lazy_content_text.hpp"
#include "classifier/text_sample.hpp"
#include "fs/faulty_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

// Bytes that differ at every position, so a read from the wrong offset shows.
std::string numbered(std::size_t length) {
  std::string bytes(length, '\0');
  // 7 is coprime to 26, so each block of 26 bytes holds every letter once. The i / 26 term shifts
  // each block by one letter against the block before it.
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return bytes;
}

TEST(FileHead, ReadsTheStartWithTheFewestReads) {
  testing::TempDir dir;
  struct Case {
    std::size_t size;
    std::size_t limit;
    bool whole;
    int reads;  // a file the size fstat gave fits in needs no read to find its end
  };
  // Each read asks for one byte past the known size, capped by the limit and by 64 KiB. A 100-byte
  // file asks for 101, gets 100, and takes one read. A 0-byte file takes none. 200,000 bytes at a
  // limit of 100,000 reads 65,536 and then 34,464, which is two reads.
  const Case kCases[] = {
      {0, 8192, true, 0},     {1, 8192, true, 1},     {100, 8192, true, 1},      {8191, 8192, true, 1},
      {8192, 8192, false, 1}, {8193, 8192, false, 1}, {200'000, 8192, false, 1}, {200'000, 100'000, false, 2},
  };
  for (const Case& c : kCases) {
    const std::string content = numbered(c.size);
    const auto path = dir.write("file.bin", content);
    FaultyFileSystem fs;
    auto head = read_file_head(path, c.limit, fs);
    const std::string label = std::to_string(c.size) + "/" + std::to_string(c.limit);
    ASSERT_TRUE(head.has_value()) << label;
    EXPECT_EQ(head->bytes, content.substr(0, c.limit)) << label;
    // whole is false once the head fills the limit, even for a file of exactly 8192 bytes.
    EXPECT_EQ(head->whole, c.whole) << label;
    EXPECT_EQ(fs.calls(FsOp::kPread), c.reads) << label;
    EXPECT_EQ(fs.calls(FsOp::kOpen), 1) << label;
  }
}

TEST(FileHead, AFileThatGrewAfterOpeningIsReadToItsRealEnd) {
  testing::TempDir dir;
  const auto path = dir.write("growing.txt", "0123456789");
  FaultyFileSystem fs;
  // Between the fstat of the open and the first read.
  fs.run_before(FsOp::kPread, [&](const FsCall&) { std::ofstream(path, std::ios::app) << "abcdefghij"; });
  // fstat gave 10 bytes, so the first read asks for 11. Getting all 11 shows the file grew, and
  // reading goes on until a read returns 0. That leaves 20 bytes, below the limit, so whole holds.
  auto head = read_file_head(path, 8192, fs);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->bytes, "0123456789abcdefghij");
  EXPECT_TRUE(head->whole);
}

TEST(FileHead, PrefixComesFromTheHeadOrReadsOnFromItsEnd) {
  testing::TempDir dir;
  const std::string content = numbered(50'000);
  const auto path = dir.write("file.txt", content);
  const std::string small = numbered(300);
  const auto small_path = dir.write("small.txt", small);
  struct Case {
    const char* name;
    const std::filesystem::path* path;
    const std::string* content;
    std::uint64_t limit;
    int more_reads;
  };
  // From the 50,000-byte file with an 8192-byte head, 16384 needs one 8192-byte read. 1 << 20 asks
  // for 41,809, one past the file's size, and gets 41,808 in that single read. The small file's
  // head is whole, so it serves every limit without a read.
  const Case kCases[] = {
      {"inside the head", &path, &content, 1024, 0},         {"the head exactly", &path, &content, 8192, 0},
      {"beyond the head", &path, &content, 16384, 1},        {"beyond the file", &path, &content, 1 << 20, 1},
      {"a whole small file", &small_path, &small, 16384, 0}, {"nothing", &small_path, &small, 0, 0},
  };
  for (const Case& c : kCases) {
    FaultyFileSystem fs;
    auto head = read_file_head(*c.path, 8192, fs);
    ASSERT_TRUE(head.has_value()) << c.name;
    const int before = fs.calls(FsOp::kPread);
    auto prefix = read_file_prefix(*head, c.limit, fs);
    ASSERT_TRUE(prefix.has_value()) << c.name;
    EXPECT_EQ(*prefix, c.content->substr(0, c.limit)) << c.name;
    EXPECT_EQ(fs.calls(FsOp::kPread) - before, c.more_reads) << c.name;
    EXPECT_EQ(fs.calls(FsOp::kOpen), 1) << c.name;
  }
}

TEST(FileHead, ErrorsOfTheOpenAndTheReadsAreReported) {
  testing::TempDir dir;
  const auto path = dir.write("file.txt", numbered(20'000));
  EXPECT_FALSE(read_file_head(dir / "missing", 8192).has_value());
  // A directory is not a regular file, so the open fails.
  EXPECT_FALSE(read_file_head(dir.path(), 8192).has_value());

  FaultyFileSystem failing_head;
  failing_head.fail_nth(FsOp::kPread, 1, EIO);
  EXPECT_FALSE(read_file_head(path, 8192, failing_head).has_value());

  FaultyFileSystem failing_prefix;
  // The 20,000-byte file's head at 8192 takes a single read, so the second pread is the prefix's.
  failing_prefix.fail_nth(FsOp::kPread, 2, EIO);
  auto head = read_file_head(path, 8192, failing_prefix);
  ASSERT_TRUE(head.has_value());
  EXPECT_FALSE(read_file_prefix(*head, 16384, failing_prefix).has_value());
}

// The sample from the open file is the sample a fresh read gives, whatever
// the size, the limit and the bytes around the head's end.
TEST(LazyContentText, TextSampleEqualsAFreshReadOfTheFile) {
  testing::TempDir dir;
  // The two-byte character occupies offsets 8191 and 8192.
  std::string cut_at_head = std::string(8191, 'a') + "\xC3\xA9" + std::string(100, 'b');  // é across the head's end
  std::string bom = "\xEF\xBB\xBF" + numbered(9000);
  std::string zero_late = numbered(3000);
  zero_late[1500] = '\0';
  std::string zero_early = numbered(3000);
  zero_early[10] = '\0';
  const std::string contents[] = {"",          "short text", numbered(8192), numbered(8193), numbered(70'000),
                                  cut_at_head, bom,          zero_late,      zero_early};
  const std::uint64_t limits[] = {0, 3, 1024, 8192, 8193, 16384, 1 << 20};
  const PdfTextHelper no_helper;
  for (std::size_t i = 0; i < std::size(contents); ++i) {
    ScannedFile file;
    file.path = dir.write("sample.txt", contents[i]);
    file.name = "sample.txt";
    file.extension = "txt";
    file.size = contents[i].size();
    for (std::uint64_t limit : limits) {
      LazyContentText content(file, limit, no_helper, real_file_system());
      EXPECT_EQ(content.text_sample(limit), read_text_sample(file.path, limit)) << i << " limit " << limit;
      EXPECT_EQ(content.get(), read_text_sample(file.path, limit)) << i << " limit " << limit;
    }
  }
}

}  // namespace
}  // namespace ordanex
