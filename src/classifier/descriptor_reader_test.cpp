/*
 * Checks DescriptorReader on real temporary files through FaultyFileSystem, which counts preads
 * and can make one fail. A table of cases compares every read with the same range cut from the
 * written bytes and caps the preads each case may use. Two more tests truncate the file after
 * opening and fail the first pread.
 */
#include "classifier/descriptor_reader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "fs/faulty_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

// Bytes that differ from their neighbours, so a read from a wrong offset shows.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : bytes) {
    // A linear congruential step keeps its top byte, so a read from a shifted offset compares
    // unequal.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

std::string read_string(DescriptorReader& reader, std::uint64_t offset, std::size_t length) {
  std::string out(length, '\0');
  // Trimmed to what read returned, so a short read shows as a shorter string.
  out.resize(reader.read(offset, reinterpret_cast<std::byte*>(out.data()), length));
  return out;
}

std::string expected_at(const std::string& content, std::uint64_t offset, std::size_t length) {
  // Past the end nothing is expected; substr clamps a length that runs over the end.
  if (offset >= content.size()) return {};
  return content.substr(static_cast<std::size_t>(offset), length);
}

TEST(DescriptorReader, GivesTheFileBytesWithFewReads) {
  testing::TempDir dir;
  constexpr std::size_t kBlock = DescriptorReader::kBlockBytes;
  const std::string content = pattern(3 * kBlock + 1000);
  const std::string small = content.substr(0, 1000);
  const auto path = dir.write("big.bin", content);
  const auto small_path = dir.write("small.bin", small);
  struct Read {
    std::uint64_t offset;
    std::size_t length;
  };
  struct Case {
    const char* name;
    bool small_file;
    std::size_t head;  // bytes handed in from offset 0
    bool head_is_whole;
    std::vector<Read> reads;
    int max_preads;
  };
  // E.g. in "the end is read once", the block at size minus 10 is 11 bytes, pread gives 10 and
  // marks the end, so the read at size breaks before any pread. In "a whole head" the end is set
  // at 1000, so the read from 900 stops there with no pread.
  const Case kCases[] = {
      {"inside the head", false, 8192, false, {{0, 100}, {8000, 192}, {0, 8192}}, 0},
      {"across the head's end", false, 8192, false, {{8000, 1000}}, 1},
      {"small reads share one block", false, 0, false, {{0, 4}, {4, 100}, {1000, 2000}, {2, 2}}, 1},
      {"reads beyond the kept block", false, 0, false, {{0, 10}, {kBlock + 5, 10}, {kBlock + 20, 10}}, 2},
      {"a large read goes straight through", false, 0, false, {{10, 2 * kBlock}}, 1},
      {"a read across a block's end", false, 0, false, {{kBlock - 10, 20}}, 2},
      {"the end is read once", false, 0, false, {{content.size() - 10, 100}, {content.size(), 10}}, 1},
      {"far past the end", false, 0, false, {{content.size() + 5000, 10}}, 1},
      {"a whole head saves the end's read", true, 1000, true, {{900, 200}, {2000, 5}}, 0},
      {"a short file read in one block", true, 0, false, {{0, 10}, {500, 600}, {999, 5}}, 1},
      {"zero bytes", false, 0, false, {{5, 0}}, 0},
  };
  for (const Case& c : kCases) {
    const std::string& bytes = c.small_file ? small : content;
    FaultyFileSystem fs;
    auto file = open_regular_readonly(c.small_file ? small_path : path).value();
    // A fresh file system and reader per case, so call counts and the kept block never carry over.
    DescriptorReader reader(file, std::string_view(bytes).substr(0, c.head), c.head_is_whole, fs);
    for (const Read& r : c.reads) {
      EXPECT_EQ(read_string(reader, r.offset, r.length), expected_at(bytes, r.offset, r.length))
          << c.name << " at " << r.offset << " for " << r.length;
    }
    // A ceiling: a case that needs fewer preads still passes.
    EXPECT_LE(fs.calls(FsOp::kPread), c.max_preads) << c.name;
    EXPECT_FALSE(reader.failed()) << c.name;
  }
}

TEST(DescriptorReader, AFileThatShrinksGivesOnlyWhatItStillHolds) {
  testing::TempDir dir;
  const std::string content = pattern(100'000);
  const auto path = dir.write("shrinks.bin", content);
  auto file = open_regular_readonly(path).value();
  DescriptorReader reader(file, {});
  // After truncation the pread at 500 gets 500 bytes and marks the end at 1000. The read at 5000
  // then returns nothing without a pread, while offset 0 is still read.
  ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
  EXPECT_EQ(reader.size(), content.size());  // as opened
  EXPECT_EQ(read_string(reader, 500, 2000), content.substr(500, 500));
  EXPECT_EQ(read_string(reader, 5000, 10), "");
  EXPECT_EQ(read_string(reader, 0, 10), content.substr(0, 10));
}

TEST(DescriptorReader, AFailedReadStopsReading) {
  testing::TempDir dir;
  const std::string content = pattern(10'000);
  const auto path = dir.write("f.bin", content);
  auto file = open_regular_readonly(path).value();
  FaultyFileSystem fs;
  fs.fail_nth(FsOp::kPread, 1, EIO);
  DescriptorReader reader(file, std::string_view(content).substr(0, 100), false, fs);
  // The head gives bytes 50 to 100; the pread at 100 fails, so only those 50 come back.
  EXPECT_EQ(read_string(reader, 50, 100), content.substr(50, 50));  // the head's part only
  EXPECT_TRUE(reader.failed());
  // failed() stops this read before any pread, which the count of one below confirms.
  EXPECT_EQ(read_string(reader, 200, 10), "");
  EXPECT_EQ(fs.calls(FsOp::kPread), 1);
}

}  // namespace
}  // namespace ordanex
