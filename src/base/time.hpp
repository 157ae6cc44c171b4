#pragma once
// Wall-clock time: an injectable clock, local and UTC calendar fields, and
// the few text forms the core writes (RFC 3339 with a numeric offset,
// strftime-like patterns with years always written with at least 4 digits).

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace ordanex {

using TimePoint = std::chrono::system_clock::time_point;

// A file time as nanoseconds since the epoch (as journals and caches keep
// it), and back; times before the epoch keep 0 <= tv_nsec < 10^9. Pure.
std::int64_t nanoseconds_of(const struct timespec& time);
struct timespec timespec_of(std::int64_t nanoseconds);

// The source of "now". Tests substitute a fixed or stepping clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};
// The process's real clock. Thread-safe.
const Clock& system_clock();

class FixedClock final : public Clock {
 public:
  explicit FixedClock(TimePoint t) : t_(t) {}
  TimePoint now() const override { return t_; }
  void set(TimePoint t) { t_ = t; }

 private:
  TimePoint t_;
};

// Calendar fields of one instant in some zone; offset in seconds east of UTC.
struct DateTimeFields {
  std::int64_t year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  std::int32_t utc_offset_seconds = 0;
  bool operator==(const DateTimeFields&) const = default;
};

DateTimeFields local_fields(TimePoint t);  // in the process's time zone (TZ)
DateTimeFields utc_fields(TimePoint t);

// "2024-03-05T14:07:09+01:00", "…09.120+01:00": the fraction with 3, 6 or 9
// digits only when not zero; the offset always numeric, never "Z".
std::string format_rfc3339(const DateTimeFields& f);
std::string rfc3339_local_now(const Clock& clock = system_clock());

// Formats with %Y (at least 4 digits, zero-padded), %m %d %H %M %S (2 digits),
// %.3f / %.6f (point and fraction digits), %% ; other characters as they are.
std::string format_time(const DateTimeFields& f, std::string_view pattern);

// Parses RFC 3339 ("2024-03-05T14:07:09.5+01:00" or "...Z") to an instant.
std::optional<TimePoint> parse_rfc3339(std::string_view text);

}  // namespace ordanex
