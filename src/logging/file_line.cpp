/*
 * Builds one log file line: a UTC timestamp with microseconds, then padded level and thread label,
 * then target, message and key=value fields. Every part is escaped, so each entry stays on a
 * single line.
 */
#include "logging/file_line.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace ordanex::logging {
namespace {

// Covers the C0 controls, DEL and the C1 range.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Appends `text` with control characters escaped; with `quoted`, also `"`
// and `\`, so the value reads back unambiguously.
void append_escaped(std::string& out, std::string_view text, bool quoted) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_code_point(text, pos);
    switch (c) {
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      case U'"':
      case U'\\':
        // Unquoted text keeps quotes and backslashes bare; only inside quotes could they be taken
        // for the closing quote.
        if (quoted) out += '\\';
        out += static_cast<char>(c);
        continue;
      default: break;
    }
    if (is_control(c)) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      append_utf8(out, c);
    }
  }
}

}  // namespace

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text, true);
  out += '"';
  return out;
}

std::string format_file_line(TimePoint time, log::Level level, std::string_view thread, std::size_t thread_width,
                             std::string_view target, std::string_view message, std::span<const log::Field> fields) {
  std::string out = format_time(utc_fields(time), "%Y-%m-%dT%H:%M:%S%.6fZ");
  fmt::format_to(std::back_inserter(out), " {:>5} {:>{}} ", log::level_name(level), thread, thread_width);
  append_escaped(out, target, false);
  out += ": ";
  append_escaped(out, message, false);
  // With an empty message the first field follows ": " directly; otherwise every field is preceded
  // by one space.
  bool first = message.empty();
  for (const auto& f : fields) {
    if (!first) out += ' ';
    first = false;
    append_escaped(out, f.key, false);
    out += '=';
    if (f.quoted) {
      out += '"';
      append_escaped(out, f.value, true);
      out += '"';
    } else {
      append_escaped(out, f.value, false);
    }
  }
  out += '\n';
  return out;
}

}  // namespace ordanex::logging
