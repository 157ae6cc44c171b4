#pragma once
// One entry of the in-memory log and its JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ordanex::logging {

struct LogEntry {
  std::uint64_t id = 0;
  std::string timestamp;  // local time of day, "14:03:27.512"
  std::string level;      // "TRACE", "DEBUG", "INFO", "WARN" or "ERROR"
  std::string target;
  std::string message;                // "" when the event had none
  std::optional<std::string> fields;  // "key=value key=value"; nullopt when none
  bool operator==(const LogEntry&) const = default;
};

// TRACE 0, DEBUG 1, INFO 2, WARN 3, ERROR 4; exact, case-sensitive names;
// any other text ranks 2, as INFO does.
int level_rank(std::string_view level);

// Compact JSON with the keys in the order id, timestamp, level, target,
// message, fields (null when absent).
std::string log_entry_json(const LogEntry& entry);
void append_log_entry_json(std::string& out, const LogEntry& entry);

}  // namespace ordanex::logging
