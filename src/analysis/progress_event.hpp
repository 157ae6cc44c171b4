#pragma once
// The progress event of long operations and its sending.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/event_sink.hpp"

namespace ordanex {

inline constexpr std::string_view kProgressEventName = "quorvane://progress";

// The payload: how far one phase ("scan", "analyze", "execute",
// "deorganize", "undo", "done") of an operation is.
struct ProgressEvent {
  std::string phase;
  std::uint64_t processed = 0;
  std::optional<std::uint64_t> total;  // none while the phase's size is unknown
  std::string current;                 // the item at hand (a path or a name); "" when none
  std::uint64_t failed = 0;
  bool operator==(const ProgressEvent&) const = default;
};

// Compact JSON: {"phase":..,"processed":..,"total":..|null,"current":..,"failed":..}.
// Pure; never fails.
std::string progress_event_json(const ProgressEvent& event);

// Sends one progress event to `sink`, whenever called: it never throttles
// (periodic senders ask throttle_progress first). Never fails: a failed send
// is logged at DEBUG and dropped, so no operation ever fails for its
// progress. Thread-safe when the sink is.
void emit_progress(EventSink& sink, std::string_view phase, std::uint64_t processed, std::optional<std::uint64_t> total,
                   std::string_view current, std::uint64_t failed);

}  // namespace ordanex
