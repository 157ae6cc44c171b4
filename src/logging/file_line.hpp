#pragma once
// The text of one log file line.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "base/time.hpp"

namespace ordanex::logging {

// "2025-03-07T13:03:27.512904Z  INFO main quorvane_lib::storage: settings
// loaded path=\"/c/s.json\" n=3\n": UTC time with microseconds, the level
// right-aligned in 5, the thread label right-aligned in `thread_width`, the
// target, the message, then each field as key=value with text values in
// quoted form (quoted_text) and other values as they are. Always exactly one
// line: control characters anywhere are written as escapes, so neither a
// line break nor a terminal escape sequence ever reaches the file. Invalid
// UTF-8 becomes U+FFFD. Pure function.
std::string format_file_line(TimePoint time, log::Level level, std::string_view thread, std::size_t thread_width,
                             std::string_view target, std::string_view message, std::span<const log::Field> fields);

// `text` in double quotes with `"` and `\` escaped, \t \r \n \0, and other
// control characters as \u{1b}.
std::string quoted_text(std::string_view text);

}  // namespace ordanex::logging
