/*
 * Ranks level names for filtering, and writes a LogEntry as a compact JSON object through
 * JsonWriter.
 */
#include "logging/log_entry.hpp"

#include "base/json_writer.hpp"

namespace ordanex::logging {

int level_rank(std::string_view level) {
  if (level == "TRACE") return 0;
  if (level == "DEBUG") return 1;
  if (level == "WARN") return 3;
  if (level == "ERROR") return 4;
  // "INFO" needs no test of its own: it falls through to 2, like any unknown text.
  return 2;
}

// Appends to the end of `out`, so get_logs_reply can build a whole array in one string.
void append_log_entry_json(std::string& out, const LogEntry& entry) {
  JsonWriter w(out);
  w.begin_object();
  w.key("id").u64(entry.id);
  w.key("timestamp").string(entry.timestamp);
  w.key("level").string(entry.level);
  w.key("target").string(entry.target);
  w.key("message").string(entry.message);
  w.key("fields").optional_string(entry.fields);
  w.end_object();
}

std::string log_entry_json(const LogEntry& entry) {
  std::string out;
  append_log_entry_json(out, entry);
  return out;
}

}  // namespace ordanex::logging
