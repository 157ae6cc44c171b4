#pragma once
// The bodies of the get_logs and clear_logs commands. The command layer
// decodes and checks the arguments; neither body fails.

#include <cstdint>
#include <string>
#include <string_view>

#include "logging/memory_log.hpp"

namespace ordanex::logging {

// The reply of get_logs: a compact JSON array of the entries
// MemoryLog::select gives, oldest first; "[]" when none match.
std::string get_logs_reply(const MemoryLog& log, std::string_view min_level, std::uint64_t limit,
                           std::uint64_t after_id);

// Empties the log; the reply of clear_logs, "null".
std::string clear_logs_reply(MemoryLog& log);

}  // namespace ordanex::logging
