/*
 * Converts between calendar fields and a zone-free count of seconds. local_seconds counts days
 * with a civil-to-days formula and adds the time of day; local_time_fields splits a std::chrono
 * local time back into fields.
 */
#include "planner/local_dates.hpp"

namespace ordanex {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil), in 64 bits.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Counting the year from March puts the leap day at its end.
  y -= m <= 2 ? 1 : 0;
  // Floors toward minus infinity so negative years fall in the right 400-year era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::int64_t local_seconds(const DateTimeFields& f) {
  // The offset and nanosecond fields are ignored.
  return days_from_civil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

DateTimeFields local_time_fields(std::chrono::local_seconds time) {
  using namespace std::chrono;
  const local_days day = floor<days>(time);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> clock{time - day};
  DateTimeFields fields;
  fields.year = static_cast<int>(ymd.year());
  fields.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  fields.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  fields.hour = static_cast<int>(clock.hours().count());
  fields.minute = static_cast<int>(clock.minutes().count());
  fields.second = static_cast<int>(clock.seconds().count());
  return fields;
}

}  // namespace ordanex
