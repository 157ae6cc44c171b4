/*
 * Converts between instants, timespecs and calendar fields, and writes and reads the RFC 3339 and
 * pattern text forms. Instants are split into whole seconds and non-negative nanoseconds, then
 * broken into fields by localtime_r or gmtime_r; the formatters only read those fields. The parser
 * walks the text with one cursor that advances only on a match.
 */
#include "base/time.hpp"

#include <fmt/format.h>

#include <charconv>
#include <ctime>

namespace ordanex {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::int64_t nanoseconds_of(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kNanosPerSecond + time.tv_nsec;
}

// Division truncates toward zero, so a negative remainder is borrowed from the seconds: -1 ns
// first gives 0 s and -1 ns, then becomes -1 s and 999999999 ns.
struct timespec timespec_of(std::int64_t nanoseconds) {
  std::int64_t seconds = nanoseconds / kNanosPerSecond;
  std::int64_t rest = nanoseconds % kNanosPerSecond;
  if (rest < 0) {
    rest += kNanosPerSecond;
    --seconds;
  }
  return {static_cast<std::time_t>(seconds), static_cast<long>(rest)};
}

namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
};

struct SplitTime {
  std::time_t seconds;
  std::uint32_t nanos;
};

SplitTime split(TimePoint t) {
  using namespace std::chrono;
  const struct timespec time = timespec_of(duration_cast<nanoseconds>(t.time_since_epoch()).count());
  return {time.tv_sec, static_cast<std::uint32_t>(time.tv_nsec)};
}

// tm counts years from 1900 and months from 0, so both are shifted to calendar values.
DateTimeFields from_tm(const std::tm& tm, std::uint32_t nanos, long offset) {
  DateTimeFields f;
  f.year = static_cast<std::int64_t>(tm.tm_year) + 1900;
  f.month = tm.tm_mon + 1;
  f.day = tm.tm_mday;
  f.hour = tm.tm_hour;
  f.minute = tm.tm_min;
  f.second = tm.tm_sec;
  f.nanosecond = nanos;
  f.utc_offset_seconds = static_cast<std::int32_t>(offset);
  return f;
}

// Zero-pads the magnitude to 4 digits and puts the sign before it: 987 gives 0987, -44 gives
// -0044.
std::string year_text(std::int64_t year) {
  return year < 0 ? fmt::format("-{:04}", -year) : fmt::format("{:04}", year);
}

// Reads exactly n decimal digits with no sign; on failure pos and out stay unchanged, so a caller
// can try another form.
bool parse_digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

DateTimeFields local_fields(TimePoint t) {
  auto [secs, nanos] = split(t);
  std::tm tm{};
  // tm_gmtoff carries the zone's offset for that instant, daylight saving included.
  localtime_r(&secs, &tm);
  return from_tm(tm, nanos, tm.tm_gmtoff);
}

DateTimeFields utc_fields(TimePoint t) {
  auto [secs, nanos] = split(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return from_tm(tm, nanos, 0);
}

std::string format_rfc3339(const DateTimeFields& f) {
  std::string out =
      fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}", year_text(f.year), f.month, f.day, f.hour, f.minute, f.second);
  // Picks the shortest of 3, 6 or 9 digits that loses nothing: 120500000 ns is not whole
  // milliseconds but is whole microseconds, so .120500.
  if (f.nanosecond != 0) {
    if (f.nanosecond % 1'000'000 == 0) {
      out += fmt::format(".{:03}", f.nanosecond / 1'000'000);
    } else if (f.nanosecond % 1'000 == 0) {
      out += fmt::format(".{:06}", f.nanosecond / 1'000);
    } else {
      out += fmt::format(".{:09}", f.nanosecond);
    }
  }
  int off = f.utc_offset_seconds;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  // Offset seconds below a minute are dropped; -16200 gives sign '-', 16200/3600 = 4 hours and
  // (16200/60)%60 = 30 minutes.
  out += fmt::format("{}{:02}:{:02}", sign, off / 3600, (off / 60) % 60);
  return out;
}

std::string rfc3339_local_now(const Clock& clock) { return format_rfc3339(local_fields(clock.now())); }

std::string format_time(const DateTimeFields& f, std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    char spec = pattern[++i];
    switch (spec) {
      case 'Y': out += year_text(f.year); break;
      case 'm': out += fmt::format("{:02}", f.month); break;
      case 'd': out += fmt::format("{:02}", f.day); break;
      case 'H': out += fmt::format("{:02}", f.hour); break;
      case 'M': out += fmt::format("{:02}", f.minute); break;
      case 'S': out += fmt::format("{:02}", f.second); break;
      case '%': out += '%'; break;
      case '.':
        // Here pattern[i] is '.', so the digit and 'f' follow it; only %.3f and %.6f are
        // recognised, and both truncate the nanoseconds.
        if (i + 2 < pattern.size() && pattern[i + 2] == 'f' && (pattern[i + 1] == '3' || pattern[i + 1] == '6')) {
          out += pattern[i + 1] == '3' ? fmt::format(".{:03}", f.nanosecond / 1'000'000)
                                       : fmt::format(".{:06}", f.nanosecond / 1'000);
          i += 2;
          break;
        }
        // Any other %. form, such as %.4f, is written as "%." and the loop then copies its
        // remaining characters as they are.
        [[fallthrough]];
      default: out += '%'; out += spec;
    }
  }
  return out;
}

std::optional<TimePoint> parse_rfc3339(std::string_view s) {
  std::size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!parse_digits(s, pos, 4, year) || !expect(s, pos, '-') || !parse_digits(s, pos, 2, month) ||
      !expect(s, pos, '-') || !parse_digits(s, pos, 2, day))
    return std::nullopt;
  // The date and time may be separated by T, t or a space.
  if (!(expect(s, pos, 'T') || expect(s, pos, 't') || expect(s, pos, ' '))) return std::nullopt;
  if (!parse_digits(s, pos, 2, hour) || !expect(s, pos, ':') || !parse_digits(s, pos, 2, minute) ||
      !expect(s, pos, ':') || !parse_digits(s, pos, 2, second))
    return std::nullopt;
  std::int64_t nanos = 0;
  if (expect(s, pos, '.')) {
    std::size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the ninth are consumed but ignored, truncating below a nanosecond; fewer are
      // scaled up, so .12 becomes 120000000.
      if (digits < 9) nanos = nanos * 10 + (s[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    for (std::size_t d = digits; d < 9; ++d) nanos *= 10;
  }
  int offset = 0;
  if (expect(s, pos, 'Z') || expect(s, pos, 'z')) {
    offset = 0;
  } else {
    if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return std::nullopt;
    int sign = s[pos++] == '-' ? -1 : 1;
    int oh, om;
    if (!parse_digits(s, pos, 2, oh) || !expect(s, pos, ':') || !parse_digits(s, pos, 2, om)) return std::nullopt;
    offset = sign * (oh * 3600 + om * 60);
  }
  if (pos != s.size()) return std::nullopt;
  using namespace std::chrono;
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  // ymd.ok() rejects dates such as February 30; second 60 is accepted and rolls over into the next
  // minute.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // Subtracting the offset turns wall time into UTC: 14:07 at +01:00 is 13:07 UTC.
  auto t = sys_days{ymd} + hours{hour} + minutes{minute} + seconds{second} - seconds{offset};
  return TimePoint(duration_cast<system_clock::duration>(t.time_since_epoch() + nanoseconds{nanos}));
}

}  // namespace ordanex
