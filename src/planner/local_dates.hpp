#pragma once
// Local dates without a time zone, as the planner compares and names them:
// capture times carry no zone, modification times are turned into local
// calendar fields, and both meet here.

#include <chrono>
#include <cstdint>

#include "base/time.hpp"

namespace ordanex {

// A local date and time as seconds on a proleptic calendar that ignores
// time zones (1970-01-01 00:00 is 0), in 64 bits: exact for every year
// within about ±2.9e11. Pure.
std::int64_t local_seconds(const DateTimeFields& fields);

// A zone-less local time as calendar fields (offset 0, no fraction). Pure.
DateTimeFields local_time_fields(std::chrono::local_seconds time);

}  // namespace ordanex
