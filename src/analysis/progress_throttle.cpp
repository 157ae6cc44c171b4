/*
 * Gates periodic progress reports on a shared millisecond tick. throttle_progress compares the
 * wall clock with the tick and moves the tick forward once 60 ms have passed. Both report helpers
 * ask it first, so a dropped report builds no JSON and makes no sink call.
 */
#include "analysis/progress_throttle.hpp"

#include <chrono>

#include "analysis/progress_event.hpp"

namespace ordanex {
namespace {

std::uint64_t unix_millis(const Clock& clock) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
  // A clock before 1970 gives a negative count; clamping to 0 keeps the unsigned conversion from
  // wrapping to a huge value.
  return millis > 0 ? static_cast<std::uint64_t>(millis) : 0;
}

}  // namespace

bool throttle_progress(ProgressTick& tick, const Clock& clock) {
  const std::uint64_t now = unix_millis(clock);
  const std::uint64_t last = tick.load(std::memory_order_relaxed);
  // A clock set behind the tick counts as 0 ms elapsed instead of wrapping, so nothing passes
  // until the clock is again 60 ms past the tick.
  const std::uint64_t elapsed = now >= last ? now - last : 0;
  if (elapsed < kProgressIntervalMs) return false;
  tick.store(now, std::memory_order_relaxed);
  return true;
}

void report_analyze_progress(EventSink& sink, ProgressTick& tick, std::uint64_t processed, std::uint64_t total,
                             const std::filesystem::path& path, const Clock& clock) {
  if (!throttle_progress(tick, clock)) return;
  emit_progress(sink, "analyze", processed, total, path.native(), 0);
}

void report_scan_progress(EventSink& sink, ProgressTick& tick, std::uint64_t files_kept, std::string_view path,
                          const Clock& clock) {
  if (!throttle_progress(tick, clock)) return;
  emit_progress(sink, "scan", files_kept, std::nullopt, path, 0);
}

}  // namespace ordanex
