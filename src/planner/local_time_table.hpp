#pragma once
// Local calendar fields of many instants at once. Converting each instant
// by itself takes the C library's time-zone lock every time, which threads
// converting together mostly wait on; files share their modification day
// far more often than their second.

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "base/time.hpp"
#include "scanner/scanned_file.hpp"

namespace ordanex {

class LocalTimeTable {
 public:
  // Learns the time zone's offset on every day a modification time of
  // `files` falls on (UTC days), asking the zone twice per day: at its
  // first and last second. Works on the task pool. Learns nothing when
  // the files share too few days for that to save queries.
  explicit LocalTimeTable(std::span<const ScannedFile> files);

  // Exactly local_fields(time). On a learnt day whose offset held from its
  // first to its last second, worked out from the offset with no query;
  // else asked of the zone. Thread-safe; takes no lock itself.
  //
  // Relies on no zone changing its offset twice within one UTC day (in the
  // time-zone database, the closest changes of any zone are four days
  // apart): a day whose first and last second show the same offset then
  // has no change in between. A day whose ends differ, or whose ends the
  // calendar does not reproduce (a zone with leap seconds), is asked about
  // per instant.
  DateTimeFields fields(TimePoint time) const;

  // How many days were learnt.
  std::size_t learnt_days() const { return days_.size(); }

 private:
  struct Day {
    std::int32_t offset = 0;
    bool steady = false;  // the offset held all day and the calendar reproduces the zone
  };
  std::unordered_map<std::int64_t, Day> days_;
};

}  // namespace ordanex
