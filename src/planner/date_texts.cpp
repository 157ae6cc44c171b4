#include "planner/date_texts.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>

namespace ordanex {
namespace {

// Years outside 0..9999 (never from a file's time, only from a damaged
// date) take the general formatter, which knows signs and longer years.
bool plain_year(const DateTimeFields& f) { return f.year >= 0 && f.year <= 9999; }

}  // namespace

std::string year_text(const DateTimeFields& f) {
  if (!plain_year(f)) return format_time(f, "%Y");
  return fmt::format(FMT_COMPILE("{:04}"), f.year);
}

std::string year_month_text(const DateTimeFields& f) {
  if (!plain_year(f)) return format_time(f, "%Y-%m");
  return fmt::format(FMT_COMPILE("{:04}-{:02}"), f.year, f.month);
}

std::string day_text(const DateTimeFields& f) {
  if (!plain_year(f)) return format_time(f, "%Y-%m-%d");
  return fmt::format(FMT_COMPILE("{:04}-{:02}-{:02}"), f.year, f.month, f.day);
}

std::string modified_text(const DateTimeFields& f) {
  if (!plain_year(f)) return format_time(f, "%d/%m/%Y %H:%M");
  return fmt::format(FMT_COMPILE("{:02}/{:02}/{:04} {:02}:{:02}"), f.day, f.month, f.year, f.hour, f.minute);
}

}  // namespace ordanex
