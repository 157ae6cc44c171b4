/*
 * Builds the JSON reply texts of get_logs and clear_logs on top of MemoryLog.
 */
#include "logging/log_commands.hpp"

namespace ordanex::logging {

std::string get_logs_reply(const MemoryLog& log, std::string_view min_level, std::uint64_t limit,
                           std::uint64_t after_id) {
  std::string out = "[";
  for (const auto& entry : log.select(min_level, limit, after_id)) {
    // A size above 1 means an entry follows the opening "[", so every entry except the first is
    // preceded by a comma.
    if (out.size() > 1) out += ',';
    append_log_entry_json(out, entry);
  }
  out += ']';
  return out;
}

std::string clear_logs_reply(MemoryLog& log) {
  log.clear();
  return "null";
}

}  // namespace ordanex::logging
