#include "analysis/progress_throttle.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace ordanex {
namespace {

using std::chrono::milliseconds;

TimePoint at_ms(std::int64_t ms) { return TimePoint(milliseconds(ms)); }

// Each step sets the clock and asks the throttle once.
TEST(ThrottleProgress, PassesAReportEverySixtyMilliseconds) {
  struct Step {
    std::int64_t clock_ms;
    bool passes;
    std::uint64_t tick_after;
  };
  const Step kSteps[] = {
      {1'000'000, true, 1'000'000},                                 // the first report of an operation always passes
      {1'000'059, false, 1'000'000},                                // 59 ms later: dropped
      {1'000'060, true, 1'000'060},                                 // 60 ms after the last that passed
      {1'000'100, false, 1'000'060}, {999'000, false, 1'000'060},   // clock set back: nothing passes ...
      {1'000'119, false, 1'000'060}, {1'000'120, true, 1'000'120},  // ... until 60 ms past the tick
      {-5'000, false, 1'000'120},                                   // before 1970 reads as 0
  };
  FixedClock clock(at_ms(0));
  ProgressTick tick{0};
  for (const Step& step : kSteps) {
    clock.set(at_ms(step.clock_ms));
    EXPECT_EQ(throttle_progress(tick, clock), step.passes) << step.clock_ms;
    EXPECT_EQ(tick.load(), step.tick_after) << step.clock_ms;
  }
}

TEST(ReportProgress, SendsThroughTheSharedTick) {
  RecordingEventSink sink;
  FixedClock clock(at_ms(5'000));
  ProgressTick tick{0};

  report_scan_progress(sink, tick, 64, "/r/a.txt", clock);
  report_analyze_progress(sink, tick, 32, 70, "/r/b.txt", clock);  // same instant: dropped
  clock.set(at_ms(5'060));
  report_analyze_progress(sink, tick, 64, 70, "/r/c.txt", clock);

  EXPECT_EQ(sink.payloads(), (std::vector<std::string>{
                                 R"({"phase":"scan","processed":64,"total":null,"current":"/r/a.txt","failed":0})",
                                 R"({"phase":"analyze","processed":64,"total":70,"current":"/r/c.txt","failed":0})"}));
}

}  // namespace
}  // namespace ordanex
