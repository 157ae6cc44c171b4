/*
 * Learns the local UTC offset for each day on which scanned files were modified, so fields() can
 * add that offset instead of querying local_fields for every file. The constructor gathers the
 * distinct days in parallel. Only when there are enough files per day does it query each day's
 * first and last second, marking the day steady when the offset holds. fields() uses a steady
 * day's offset and otherwise falls back to local_fields; after construction the table is only
 * read.
 */
#include "planner/local_time_table.hpp"

#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

#include <chrono>
#include <functional>
#include <unordered_set>
#include <vector>

#include "planner/local_dates.hpp"

namespace ordanex {
namespace {

constexpr std::int64_t kDaySeconds = 86400;
// Days learnt lie within about 270 years of 1970, well inside the range of
// a TimePoint, so both ends of each day are instants too.
constexpr std::int64_t kLastDay = 100'000;
// A day costs two queries: learnt only when the files average more than
// this many times per day.
constexpr std::size_t kTimesPerDay = 4;

std::int64_t whole_seconds(TimePoint time) {
  return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

std::int64_t day_of(std::int64_t seconds) {
  // Floor division: second -1 belongs to day -1, not day 0.
  return seconds >= 0 ? seconds / kDaySeconds : -((-seconds + kDaySeconds - 1) / kDaySeconds);
}

TimePoint instant(std::int64_t seconds) { return TimePoint(std::chrono::seconds(seconds)); }

// The fields at `seconds` for a zone `offset` seconds ahead of UTC.
DateTimeFields shifted(std::int64_t seconds, std::int32_t offset) {
  DateTimeFields fields = local_time_fields(std::chrono::local_seconds(std::chrono::seconds(seconds + offset)));
  fields.utc_offset_seconds = offset;
  return fields;
}

}  // namespace

LocalTimeTable::LocalTimeTable(std::span<const ScannedFile> files) {
  tbb::combinable<std::unordered_set<std::int64_t>> seen;
  tbb::combinable<std::size_t> dated;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size(), 2048),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      std::unordered_set<std::int64_t>& days = seen.local();
                      std::size_t& count = dated.local();
                      for (std::size_t i = range.begin(); i < range.end(); ++i) {
                        if (!files[i].modified) continue;
                        const std::int64_t day = day_of(whole_seconds(*files[i].modified));
                        // Days out of range are neither learnt nor counted toward the threshold.
                        if (day < -kLastDay || day > kLastDay) continue;
                        days.insert(day);
                        ++count;
                      }
                    });
  std::unordered_set<std::int64_t> all;
  seen.combine_each([&](const std::unordered_set<std::int64_t>& days) { all.insert(days.begin(), days.end()); });
  // Example: 10 distinct days need at least 40 dated files; with 39 the table stays empty and
  // every lookup takes the slow path.
  if (all.empty() || all.size() * kTimesPerDay > dated.combine(std::plus<>())) return;

  const std::vector<std::int64_t> days(all.begin(), all.end());
  std::vector<Day> learnt(days.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, days.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k < range.end(); ++k) {
                        const std::int64_t first = days[k] * kDaySeconds, last = first + kDaySeconds - 1;
                        const DateTimeFields start = local_fields(instant(first));
                        const DateTimeFields end = local_fields(instant(last));
                        const std::int32_t offset = start.utc_offset_seconds;
                        // A day is steady only when the offset is the same at its first and last
                        // UTC second and shifting by it reproduces local_fields exactly at both;
                        // otherwise lookups on that day use local_fields.
                        learnt[k] = Day{offset, end.utc_offset_seconds == offset && start == shifted(first, offset) &&
                                                    end == shifted(last, offset)};
                      }
                    });
  days_.reserve(days.size());
  // Inserted serially; each parallel task wrote only its own slot of learnt.
  for (std::size_t k = 0; k < days.size(); ++k) days_.emplace(days[k], learnt[k]);
}

DateTimeFields LocalTimeTable::fields(TimePoint time) const {
  if (!days_.empty()) {
    const std::int64_t seconds = whole_seconds(time);
    const auto it = days_.find(day_of(seconds));
    if (it != days_.end() && it->second.steady) {
      DateTimeFields fields = shifted(seconds, it->second.offset);
      // whole_seconds floored the time, so the sub-second rest is restored as nanoseconds.
      fields.nanosecond = static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(time - instant(seconds)).count());
      return fields;
    }
  }
  return local_fields(time);
}

}  // namespace ordanex
