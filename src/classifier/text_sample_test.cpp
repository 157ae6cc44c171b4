/*
 * Checks the sampling rules with a table of cases. Each case is run through the file read and
 * through both text_from_sample overloads, and all three must give the same result. Further tests
 * capture log output to check that open and read failures give nothing and a DEBUG event. They
 * also check that a FIFO, a folder and a device are refused.
 */
#include "classifier/text_sample.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "base/log.hpp"
#include "fs/faulty_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using namespace std::string_literals;

// Gives length copies of 'a' with a single zero byte at position; position must be less than
// length.
std::string with_zero_at(std::size_t position, std::size_t length) {
  std::string bytes(length, 'a');
  bytes[position] = '\0';
  return bytes;
}

TEST(ReadTextSample, SamplesTheStartOfAFileAsText) {
  struct Case {
    const char* name;
    std::string content;
    std::uint64_t limit;
    std::optional<std::string> expected;
  };
  // The zero sits at index 1024, the first byte past the binary window, so the whole 1030-byte
  // sample comes back unchanged.
  const std::string zero_late = with_zero_at(1024, 1030);
  // 200 KiB of text with a limit of 150000 takes three 64 KiB-chunk reads and checks that the
  // pieces join in order.
  const std::string long_text(200 * 1024, 'x');
  const Case kCases[] = {
      {"plain text", "hello", 1024, "hello"},
      {"empty file", "", 1024, std::nullopt},
      {"limit of zero", "hello", 0, std::nullopt},
      {"longer than the limit", "abcdef", 3, "abc"},
      {"zero byte at 1023 is binary", with_zero_at(1023, 1030), 4096, std::nullopt},
      {"zero byte at 1024 is kept", zero_late, 4096, zero_late},
      {"zero byte in a short sample", "ab\0cd"s, 1024, std::nullopt},
      {"UTF-16 text is binary", "\xFF\xFEh\0i\0"s, 1024, std::nullopt},
      {"byte order mark dropped", "\xEF\xBB\xBFhi", 1024, "hi"},
      {"byte order mark only", "\xEF\xBB\xBF", 1024, ""},
      {"two bytes are no mark", "\xEF\xBB", 1024, "\xEF\xBF\xBD"},
      {"mark cut by the limit", "\xEF\xBB\xBFhi", 2, "\xEF\xBF\xBD"},
      {"cut multibyte character", "a\xC3\xA9", 2, "a\xEF\xBF\xBD"},
      {"invalid byte replaced", "a\xFFz", 1024, "a\xEF\xBF\xBDz"},
      {"invalid byte after a run of ASCII", "abcdefghij\xFFz", 1024, "abcdefghij\xEF\xBF\xBDz"},
      {"cut character after a run of ASCII", "abcdefghijklmno\xC3", 1024, "abcdefghijklmno\xEF\xBF\xBD"},
      {"valid character after a run of ASCII", "abcdefghijklmnop\xC3\xA9", 1024, "abcdefghijklmnop\xC3\xA9"},
      {"several chunks", long_text, 150'000, long_text.substr(0, 150'000)},
  };
  testing::TempDir dir;
  for (const Case& c : kCases) {
    auto path = dir.write("sample.txt", c.content);
    EXPECT_EQ(read_text_sample(path, c.limit), c.expected) << c.name;
    // The same rules for bytes already read, borrowed or handed over.
    const std::string_view sample = std::string_view(c.content).substr(0, c.limit);
    EXPECT_EQ(text_from_sample(sample), c.expected) << c.name;
    EXPECT_EQ(text_from_sample(std::string(sample)), c.expected) << c.name;
  }
}

TEST(ReadTextSample, FailuresGiveNoTextAndADebugEvent) {
  testing::TempDir dir;
  log::ScopedCapture capture;

  EXPECT_EQ(read_text_sample(dir / "missing.txt", 1024), std::nullopt);
  auto opened = capture.with_message("failed to open text file");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].level, log::Level::kDebug);
  EXPECT_EQ(opened[0].target, "quorvane_lib::classifier::content");
  EXPECT_EQ(opened[0].field_value("path"), (dir / "missing.txt").string());
  EXPECT_TRUE(opened[0].has_field("error"));

  FaultyFileSystem fs;
  // Open succeeds and the first read fails with EIO, so the read-failure path and its event are
  // what get checked.
  fs.fail_nth(FsOp::kRead, 1, EIO);
  EXPECT_EQ(read_text_sample(dir.write("a.txt", "text"), 1024, fs), std::nullopt);
  auto failed = capture.with_message("failed to read content sample");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, log::Level::kDebug);
  EXPECT_EQ(failed[0].field_value("error"), "Input/output error (os error 5)");
}

TEST(ReadTextSample, RefusesWhatIsNotARegularFileWithoutWaiting) {
  testing::TempDir dir;
  const auto fifo = dir / "notes.txt";
  // The FIFO is given a .txt name so that its extension cannot be what gets it refused.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  log::ScopedCapture capture;
  EXPECT_EQ(read_text_sample(fifo, 1024), std::nullopt);  // a blocking open would wait for a writer forever
  EXPECT_EQ(read_text_sample(dir.path(), 1024), std::nullopt);
  EXPECT_EQ(read_text_sample("/dev/zero", 1024), std::nullopt);  // would stream forever
  // One open failure each for the FIFO, the folder and the device.
  EXPECT_EQ(capture.with_message("failed to open text file").size(), 3u);
}

}  // namespace
}  // namespace ordanex
