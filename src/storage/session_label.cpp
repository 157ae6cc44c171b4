/*
 * Names a recorded run for History as "copy of" or "move of" plus its creation time. The time is
 * taken by fixed character positions from an RFC 3339 text and shown as month/day/year with a
 * 12-hour clock. The written local time is kept: seconds, fraction and offset are dropped, not
 * applied. Text not in that shape, or with a field out of range, is shown as written.
 */
#include "storage/session_label.hpp"

#include <fmt/format.h>

#include <cctype>
#include <string_view>

namespace ordanex {
namespace {

// The number of `digits` digits at `at` in `text`, or -1.
int number_at(std::string_view text, std::size_t at, std::size_t digits) {
  // Checked before any index, so a short text gives -1 instead of reading past its end.
  if (text.size() < at + digits) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "12/15/2026, 08:40 PM" from "2026-12-15T20:40:12.345+01:00".
std::string history_date(std::string_view text) {
  const int year = number_at(text, 0, 4), month = number_at(text, 5, 2), day = number_at(text, 8, 2);
  const int hour = number_at(text, 11, 2), minute = number_at(text, 14, 2);
  // The size check runs first inside the `&&`, so text[4], [7], [10] and [13] are only read when
  // they exist.
  const bool shaped = text.size() >= 16 && text[4] == '-' && text[7] == '-' && (text[10] == 'T' || text[10] == 't') &&
                      text[13] == ':';
  if (!shaped || year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59) {
    return std::string(text);
  }
  // Hour 0 gives 12 (AM), 12 gives 12 (PM), 20 gives 8. So "2026-12-15T20:40…" becomes
  // "12/15/2026, 08:40 PM".
  const int clock = hour % 12 == 0 ? 12 : hour % 12;
  return fmt::format("{:02}/{:02}/{:04}, {:02}:{:02} {}", month, day, year, clock, minute, hour < 12 ? "AM" : "PM");
}

}  // namespace

std::string session_label(const SessionMeta& session) {
  return fmt::format("{} of {}", session.operation == FileOperation::kCopy ? "copy" : "move",
                     history_date(session.created_at));
}

}  // namespace ordanex
