/*
 * Tests the daily log file with fixed UTC times. It covers naming, moving on at midnight without
 * going back, appending after a restart, keeping lines when the next file cannot be opened, and
 * refusing a FIFO.
 */
#include "logging/daily_log_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "fs/faulty_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex::logging {
namespace {

using namespace std::chrono;

TimePoint utc(sys_days day, nanoseconds time_of_day) { return day + time_of_day; }
constexpr sys_days kMar7 = 2025y / March / 7;
constexpr sys_days kMar8 = 2025y / March / 8;
constexpr sys_days kMar9 = 2025y / March / 9;

std::vector<QueuedLine> lines(std::initializer_list<std::pair<const char*, TimePoint>> items) {
  std::vector<QueuedLine> out;
  for (const auto& [text, time] : items) out.push_back({text, time});
  return out;
}

TEST(DailyLogFile, NamesTheFileByTheUtcDate) {
  // One minute before midnight still names that day's file.
  EXPECT_EQ(daily_log_file_name(utc(kMar7, 23h + 59min)), "quorvane.log.2025-03-07");
  EXPECT_EQ(daily_log_file_name(sys_days{2026y / January / 2}), "quorvane.log.2026-01-02");
}

TEST(DailyLogFile, MovesOnAtUtcMidnightAndNeverBack) {
  testing::TempDir dir;
  // The file is opened one second before midnight of the first day.
  auto file = DailyLogFile::open(dir.path(), utc(kMar7, 23h + 59min + 59s));
  ASSERT_TRUE(file.has_value());
  (*file)->write(lines({{"a\n", utc(kMar7, 23h + 59min + 59s + 500ms)},
                        {"b\n", utc(kMar8, 0s)},
                        // stamped before midnight but written after: stays in the newer file
                        {"c\n", utc(kMar7, 23h + 59min + 59s + 900ms)}}));
  (*file)->write(lines({{"d\n", utc(kMar9, 1h)}}));

  EXPECT_EQ(dir.read("quorvane.log.2025-03-07"), "a\n");
  // b moved the writer on to the second day, and c follows it there although its stamp is earlier.
  EXPECT_EQ(dir.read("quorvane.log.2025-03-08"), "b\nc\n");
  EXPECT_EQ(dir.read("quorvane.log.2025-03-09"), "d\n");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "quorvane.log.2025-03-09").c_str(), &info), 0);
  // The file opened by the second switch also gets mode 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DailyLogFile, AppendsToTheSameDaysFileAfterARestart) {
  testing::TempDir dir;
  dir.write("quorvane.log.2025-03-07", "earlier run\n");
  auto file = DailyLogFile::open(dir.path(), utc(kMar7, 8h));
  ASSERT_TRUE(file.has_value());
  (*file)->write(lines({{"this run\n", utc(kMar7, 8h)}}));
  // The earlier run's line is kept because the file is appended to, never truncated.
  EXPECT_EQ(dir.read("quorvane.log.2025-03-07"), "earlier run\nthis run\n");
}

TEST(DailyLogFile, KeepsTheLinesInTheOpenFileWhenTheNextDaysFileCannotBeOpened) {
  testing::TempDir dir;
  FaultyFileSystem fs;
  auto file = DailyLogFile::open(dir.path(), utc(kMar7, 23h), fs);
  ASSERT_TRUE(file.has_value());
  // Only the next open fails, the one for the second day's file. So "kept" falls back into the
  // open file, and "switched" retries the switch and succeeds.
  fs.fail_nth(FsOp::kOpen, 1, ENOSPC);
  (*file)->write(lines({{"kept\n", utc(kMar8, 0s)}, {"switched\n", utc(kMar8, 1s)}}));
  EXPECT_EQ(dir.read("quorvane.log.2025-03-07"), "kept\n");
  EXPECT_EQ(dir.read("quorvane.log.2025-03-08"), "switched\n");
}

TEST(DailyLogFile, RefusesSomethingThatIsNotARegularFile) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "quorvane.log.2025-03-07").c_str(), 0600), 0);
  // With no reader, a non-blocking write-only open of a FIFO fails at once instead of waiting.
  EXPECT_FALSE(DailyLogFile::open(dir.path(), utc(kMar7, 8h)).has_value());  // and does not hang
}

}  // namespace
}  // namespace ordanex::logging
