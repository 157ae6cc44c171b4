#pragma once
// What the undo benchmarks share: a sink that drops progress events, the
// median of timings, and the end of a run that failed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "analysis/event_sink.hpp"
#include "base/app_error.hpp"

namespace ordanex::bench {

using SteadyClock = std::chrono::steady_clock;

// The undo's progress events are not what is measured.
class DiscardingEventSink final : public EventSink {
 public:
  Status emit(std::string_view, std::string_view) override { return {}; }
};

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double ms_since(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

[[noreturn]] inline void die(const char* what, const AppError& error) {
  std::fprintf(stderr, "%s: %s\n", what, format_app_error(error).c_str());
  std::exit(1);
}

}  // namespace ordanex::bench
