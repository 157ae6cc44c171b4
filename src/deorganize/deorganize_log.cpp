/*
 * Stamps a log line, sends its JSON as one event and then appends it to the kept lines.
 */
#include "deorganize/deorganize_log.hpp"

namespace ordanex {

void DeorganizeLog::push(std::string_view level, std::string message) {
  DeorganizeLogLine line{format_time(local_fields(clock_.now()), "%H:%M:%S%.3f"), std::string(level),
                         std::move(message)};
  (void)events_.emit(kDeorganizeLogEventName, serialize_deorganize_log_line(line));
  lines_.push_back(std::move(line));
}

}  // namespace ordanex
