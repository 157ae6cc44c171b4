#include "undo/session_label.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/time.hpp"
#include "planner/format_size.hpp"
#include "storage/session_files.hpp"

namespace ordanex {
namespace {

// "12/15/2026, 08:40 PM": the instant `text` names, in the process's time
// zone; `text` itself when it is not RFC 3339.
std::string history_date(const std::string& text) {
  const auto at = parse_rfc3339(text);
  if (!at) return text;
  const DateTimeFields f = local_fields(*at);
  const int clock = f.hour % 12 == 0 ? 12 : f.hour % 12;
  return fmt::format("{:02}/{:02}/{:04}, {:02}:{:02} {}", f.month, f.day, f.year, clock, f.minute,
                     f.hour < 12 ? "AM" : "PM");
}

// "1,204 files", "1 file".
std::string file_count(std::uint64_t count) {
  std::string digits = std::to_string(count);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits + (count == 1 ? " file" : " files");
}

std::string ordinal(std::size_t n) {
  const std::size_t tens = n % 100;
  const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                       : n % 10 == 1              ? "st"
                       : n % 10 == 2              ? "nd"
                       : n % 10 == 3              ? "rd"
                                                  : "th";
  return std::to_string(n) + suffix;
}

}  // namespace

std::string session_label(const SessionMeta& session) {
  return fmt::format("{} of {} · {}", session.operation == FileOperation::kCopy ? "copy" : "move",
                     history_date(session.created_at), file_count(session.file_count));
}

std::string session_label(const SessionMeta& session, const std::vector<SessionMeta>& history) {
  std::string label = session_label(session);
  std::vector<const SessionMeta*> alike;
  for (const SessionMeta& row : history) {
    if (row.id != session.id && session_label(row) == label) alike.push_back(&row);
  }
  // Each part the row shows next is added while it tells the row apart from
  // some of those still alike; those it matches stay alike.
  const auto narrow = [&](auto&& part) {
    const std::string own = part(session);
    std::vector<const SessionMeta*> same;
    for (const SessionMeta* row : alike) {
      if (part(*row) == own) same.push_back(row);
    }
    if (same.size() == alike.size()) return;
    label += " · " + own;
    alike = std::move(same);
  };
  if (!alike.empty()) narrow([](const SessionMeta& row) { return format_size(row.total_bytes); });
  if (!alike.empty()) narrow([](const SessionMeta& row) { return row.output_root; });
  if (alike.empty()) return label;
  // Rows that read the same to the end: its place among them tells it.
  std::size_t place = 0;
  for (const SessionMeta& row : history) {
    if (row.id == session.id) {
      return label + " · " + ordinal(place + 1) + " of " + std::to_string(alike.size() + 1) + " such rows from the top";
    }
    if (std::find(alike.begin(), alike.end(), &row) != alike.end()) ++place;
  }
  return label;  // not listed: no place to give
}

std::string SessionNames::operator()(const SessionMeta& session) {
  if (!history_) history_ = list_session_metas(sessions_dir_, fs_);
  return session_label(session, *history_);
}

}  // namespace ordanex
