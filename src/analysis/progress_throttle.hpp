#pragma once
// Keeping periodic progress reports to about one per 60 ms per operation.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "analysis/event_sink.hpp"
#include "base/time.hpp"

namespace ordanex {

// The wall-clock time (milliseconds since 1970) of the last report of one
// operation that passed the throttle; 0 at the start. One per operation,
// shared by all its senders and threads.
using ProgressTick = std::atomic<std::uint64_t>;

inline constexpr std::uint64_t kProgressIntervalMs = 60;

// True when a report may be sent now: at least 60 ms passed since the
// tick, which then moves to now; false (tick unchanged) otherwise. A clock
// before 1970 reads as 0; a clock set back passes nothing until it is 60 ms
// past the tick again. Plain loads and stores, no compare-and-swap: two
// threads may both pass within the same 60 ms, which only bounds the rate
// less tightly. Thread-safe.
bool throttle_progress(ProgressTick& tick, const Clock& clock = system_clock());

// The throttled report of the classification: phase "analyze",
// `processed` of `total`, the file's path as current, no failures.
void report_analyze_progress(EventSink& sink, ProgressTick& tick, std::uint64_t processed, std::uint64_t total,
                             const std::filesystem::path& path, const Clock& clock = system_clock());

// The throttled report of the walk: phase "scan", `files_kept` with no total
// yet, the last kept file's path as current, no failures. Fits the scan's
// progress callback.
void report_scan_progress(EventSink& sink, ProgressTick& tick, std::uint64_t files_kept, std::string_view path,
                          const Clock& clock = system_clock());

}  // namespace ordanex
