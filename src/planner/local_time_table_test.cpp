#include "planner/local_time_table.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "testing/time_zone.hpp"

namespace ordanex {
namespace {

using testing::ZoneGuard;

TimePoint at(std::int64_t seconds, std::int64_t nanos = 0) {
  return TimePoint(std::chrono::seconds(seconds)) + std::chrono::nanoseconds(nanos);
}

// Around every offset change of a zone, on the days of the change and
// around them, in zones with half-hour and odd historical offsets, with
// leap seconds, from a rule string and from an unknown name, the table
// gives what converting each instant gives. Times on days it did not
// learn (far past and future) are converted too.
TEST(LocalTimeTable, EqualsConvertingEachInstant) {
  ZoneGuard guard;
  // 2024-03-31 01:00 UTC and 2024-10-27 01:00 UTC (Europe), 2024-04-06
  // 15:00 UTC (Lord Howe, half an hour), 1893-04-01 (Berlin leaves local
  // mean time), 2016-12-31 23:59:60 (a leap second), 2024-03-10 and
  // 2024-11-03 (North America).
  const std::int64_t changes[] = {1711846800, 1729990800, 1712415600, -2422054408,
                                  1483228800, 1710054000, 1730613600};
  std::vector<std::int64_t> seconds;
  for (const std::int64_t change : changes) {
    for (std::int64_t day = -2; day <= 2; ++day) {
      for (std::int64_t step = -3; step <= 3; ++step) seconds.push_back(change + day * 86400 + step * 3 * 3600);
      seconds.push_back(change + day * 86400);
    }
    for (std::int64_t near : {-3601, -3600, -1801, -1800, -2, -1, 0, 1, 2, 1799, 1800, 3599, 3600})
      seconds.push_back(change + near);
  }
  std::mt19937_64 random(11);
  for (int i = 0; i < 40; ++i) seconds.push_back(static_cast<std::int64_t>(random() % 4'000'000'000ull) - 500'000'000);
  std::vector<ScannedFile> files;
  for (const std::int64_t s : seconds) {
    ScannedFile file;
    file.modified = at(s, static_cast<std::int64_t>(random() % 1'000'000'000));
    files.push_back(file);
  }
  files.emplace_back();  // no time at all
  const std::vector<TimePoint> unlearnt = {at(-8'000'000'000), at(9'000'000'000, 5), at(0), at(-1, 999'999'999)};

  for (const char* zone : {"UTC", "Europe/Berlin", "Australia/Lord_Howe", "America/St_Johns", "Asia/Kathmandu",
                           "right/Europe/Berlin", "EST5EDT,M3.2.0,M11.1.0", "No/Such_Zone"}) {
    SCOPED_TRACE(zone);
    guard.use(zone);
    const LocalTimeTable table(files);
    EXPECT_GT(table.learnt_days(), 0u);
    std::size_t differing = 0;
    for (const ScannedFile& file : files) {
      if (!file.modified) continue;
      if (table.fields(*file.modified) != local_fields(*file.modified) && ++differing <= 3) {
        ADD_FAILURE() << "at " << std::chrono::duration_cast<std::chrono::seconds>(file.modified->time_since_epoch()).count();
      }
    }
    EXPECT_EQ(differing, 0u);
    for (const TimePoint time : unlearnt) EXPECT_EQ(table.fields(time), local_fields(time));
  }
}

// Files that share few days are not worth learning: every instant is then
// converted by itself, with the same result.
TEST(LocalTimeTable, LearnsNothingFromFilesOnDistinctDays) {
  std::vector<ScannedFile> files;
  for (std::int64_t day = 0; day < 50; ++day) {
    ScannedFile file;
    file.modified = at(1'700'000'000 + day * 86400 * 3);
    files.push_back(file);
  }
  const LocalTimeTable table(files);
  EXPECT_EQ(table.learnt_days(), 0u);
  EXPECT_EQ(table.fields(*files[7].modified), local_fields(*files[7].modified));
}

}  // namespace
}  // namespace ordanex
