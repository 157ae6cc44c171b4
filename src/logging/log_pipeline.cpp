/*
 * Turns one filtered event into a file line and an in-memory entry, using one clock reading for
 * both. The shared thread-column width only grows.
 */
#include "logging/log_pipeline.hpp"

#include <algorithm>

#include "logging/file_line.hpp"
#include "logging/thread_label.hpp"

namespace ordanex::logging {

void LogPipeline::write(const log::Event& event) {
  const TimePoint now = clock_.now();
  const std::string thread = thread_label();
  std::size_t width = thread_width_.load(std::memory_order_relaxed);
  // On failure, compare_exchange_weak reloads `width`, so the loop ends once any thread has stored
  // a width at least this long.
  while (thread.size() > width && !thread_width_.compare_exchange_weak(width, thread.size())) {
  }
  // After a successful exchange, `width` still holds the old, smaller value; max restores this
  // label's length.
  width = std::max(width, thread.size());
  file_->try_push(format_file_line(now, event.level, thread, width, event.target, event.message, event.fields), now);
  memory_.record(event.level, event.target, event.message, event.fields, now);
}

}  // namespace ordanex::logging
