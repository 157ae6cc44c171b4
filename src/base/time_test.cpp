/*
 * Checks the time helpers with fixed fields and round trips: RFC 3339 and pattern output, parsing
 * across zones, local offsets under a set TZ, and the nanosecond and timespec conversion.
 */
#include "base/time.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

// Fixes the date and time at March 5, 14:07:09 so each case varies only the year, nanoseconds and
// offset.
DateTimeFields fields(std::int64_t year, std::uint32_t nanos, std::int32_t offset) {
  DateTimeFields f;
  f.year = year;
  f.month = 3;
  f.day = 5;
  f.hour = 14;
  f.minute = 7;
  f.second = 9;
  f.nanosecond = nanos;
  f.utc_offset_seconds = offset;
  return f;
}

TEST(Time, Rfc3339Forms) {
  struct Case {
    DateTimeFields f;
    const char* text;
  };
  // The cases cover each fraction width (none, milliseconds, microseconds, nanoseconds) and a year
  // padded to four digits.
  const Case cases[] = {
      {fields(2024, 0, 3600), "2024-03-05T14:07:09+01:00"},
      {fields(2024, 120'000'000, 3600), "2024-03-05T14:07:09.120+01:00"},
      {fields(2024, 120'500'000, -16200), "2024-03-05T14:07:09.120500-04:30"},
      {fields(2024, 1, 0), "2024-03-05T14:07:09.000000001+00:00"},
      {fields(987, 0, 0), "0987-03-05T14:07:09+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(c.f), c.text);
}

TEST(Time, PatternsPadTheYear) {
  auto f = fields(987, 512'000'000, 0);
  EXPECT_EQ(format_time(f, "%d/%m/%Y %H:%M"), "05/03/0987 14:07");
  EXPECT_EQ(format_time(f, "%Y%m%d%H%M%S"), "09870305140709");
  EXPECT_EQ(format_time(f, "%H:%M:%S%.3f"), "14:07:09.512");
  // An unknown spec such as %Q is copied with its percent sign.
  EXPECT_EQ(format_time(f, "100%% %Q"), "100% %Q");
}

TEST(Time, ParseAndFormatAgreeAcrossZones) {
  auto t = parse_rfc3339("2024-03-05T14:07:09.120+01:00");
  ASSERT_TRUE(t);
  auto utc = utc_fields(*t);
  EXPECT_EQ(format_rfc3339(utc), "2024-03-05T13:07:09.120+00:00");
  // .12 is read as 120 milliseconds and Z as offset zero, so both texts name the same instant.
  EXPECT_EQ(parse_rfc3339("2024-03-05T13:07:09.12Z"), t);
  EXPECT_FALSE(parse_rfc3339("2024-02-30T00:00:00Z"));
  EXPECT_FALSE(parse_rfc3339("yesterday"));
}

TEST(Time, LocalFieldsCarryTheZoneOffset) {
  // tzset makes localtime_r read the new TZ; Athens is at +03:00 in July under summer time.
  setenv("TZ", "Europe/Athens", 1);
  tzset();
  auto t = parse_rfc3339("2024-07-01T12:00:00Z");
  ASSERT_TRUE(t);
  EXPECT_EQ(format_rfc3339(local_fields(*t)), "2024-07-01T15:00:00+03:00");
  unsetenv("TZ");
  tzset();
}

TEST(Time, FileTimesRoundTripThroughNanoseconds) {
  struct Case {
    std::int64_t nanoseconds;
    struct timespec time;
  };
  const Case cases[] = {
      {0, {0, 0}},
      {1'700'000'000'123'456'789, {1'700'000'000, 123'456'789}},
      {-1, {-1, 999'999'999}},  // before the epoch: whole seconds down, nanoseconds up
      {-1'500'000'000, {-2, 500'000'000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nanoseconds);
    const struct timespec time = timespec_of(c.nanoseconds);
    EXPECT_EQ(time.tv_sec, c.time.tv_sec);
    EXPECT_EQ(time.tv_nsec, c.time.tv_nsec);
    EXPECT_EQ(nanoseconds_of(time), c.nanoseconds);
  }
}

}  // namespace
}  // namespace ordanex
