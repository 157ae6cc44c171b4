#pragma once
// One line of the command driver's input: {"cmd": NAME, "args": {...}}.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ordanex::driver {

struct CallLine {
  std::string cmd;
  std::string args_json = "{}";  // the raw text of "args", unparsed ("{}" when absent)
  bool bytes = false;            // "bytes": true sends a raw byte payload instead of the arguments
};

// Splits a line into its members without parsing "args" (so a malformed or
// deeply nested argument object reaches the command layer as it was sent).
// Fails with a short reason for a line that is no such object.
std::expected<CallLine, std::string> parse_call_line(std::string_view line);

}  // namespace ordanex::driver
