#pragma once
// The live log of a deorganize run: each line is stamped, sent to the page
// at once and kept for the summary.

#include <string>
#include <string_view>
#include <vector>

#include "analysis/event_sink.hpp"
#include "base/time.hpp"
#include "deorganize/deorganize_records.hpp"

namespace ordanex {

inline constexpr std::string_view kDeorganizeLogEventName = "quorvane://deorganize-log";

// Collects the lines of one run. Not thread-safe (the run's thread uses it).
class DeorganizeLog {
 public:
  DeorganizeLog(EventSink& events, const Clock& clock) : events_(events), clock_(clock) {}

  // Stamps the line with the local time of day, sends it as one
  // "quorvane://deorganize-log" event (a failed send is ignored) and keeps
  // it.
  void push(std::string_view level, std::string message);

  std::vector<DeorganizeLogLine>& lines() { return lines_; }

 private:
  EventSink& events_;
  const Clock& clock_;
  std::vector<DeorganizeLogLine> lines_;
};

}  // namespace ordanex
