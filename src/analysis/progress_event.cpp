/*
 * Turns one progress report into its compact JSON payload and hands it to an event sink under the
 * progress event name. emit_progress builds a ProgressEvent from its arguments and serializes it
 * with progress_event_json; a failed send is logged and never returned.
 */
#include "analysis/progress_event.hpp"

#include "base/json_writer.hpp"
#include "base/log.hpp"

namespace ordanex {

std::string progress_event_json(const ProgressEvent& event) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  writer.key("phase").string(event.phase);
  writer.key("processed").u64(event.processed);
  // The total key is written in every payload: an unknown total becomes null, so every payload has
  // all five keys and 0 stays distinct from unknown.
  writer.key("total");
  if (event.total) {
    writer.u64(*event.total);
  } else {
    writer.null();
  }
  writer.key("current").string(event.current);
  writer.key("failed").u64(event.failed);
  writer.end_object();
  return out;
}

void emit_progress(EventSink& sink, std::string_view phase, std::uint64_t processed, std::optional<std::uint64_t> total,
                   std::string_view current, std::uint64_t failed) {
  const ProgressEvent event{std::string(phase), processed, total, std::string(current), failed};
  if (auto sent = sink.emit(kProgressEventName, progress_event_json(event)); !sent) {
    log::debug("quorvane_lib::commands", "failed to emit progress event",
               {log::field("error", format_app_error(sent.error()))});
  }
}

}  // namespace ordanex
