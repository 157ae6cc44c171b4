#include "planner/date_texts.hpp"

namespace ordanex {
namespace {

// Writes `value` (0..99) as two digits at `at`.
void put_2(char* at, int value) {
  at[0] = static_cast<char>('0' + value / 10 % 10);
  at[1] = static_cast<char>('0' + value % 10);
}

// Writes a plain year (0..9999) as four digits at `at`.
void put_4(char* at, std::int64_t year) {
  const int y = static_cast<int>(year);
  put_2(at, y / 100);
  put_2(at + 2, y % 100);
}

bool two_digits(int value) { return value >= 0 && value <= 99; }

// Years outside 0..9999 and fields beyond two digits (never from a file's
// time, only from a damaged date) take the general formatter, which knows
// signs and longer numbers.
bool is_plain_year(const DateTimeFields& f) { return f.year >= 0 && f.year <= 9999; }

}  // namespace

void append_year_text(std::string& out, const DateTimeFields& f) {
  if (!is_plain_year(f)) {
    out.append(format_time(f, "%Y"));
    return;
  }
  char text[4];
  put_4(text, f.year);
  out.append(text, sizeof text);
}

void append_year_month_text(std::string& out, const DateTimeFields& f) {
  if (!is_plain_year(f) || !two_digits(f.month)) {
    out.append(format_time(f, "%Y-%m"));
    return;
  }
  char text[7];
  put_4(text, f.year);
  text[4] = '-';
  put_2(text + 5, f.month);
  out.append(text, sizeof text);
}

std::string year_text(const DateTimeFields& f) {
  std::string out;
  append_year_text(out, f);
  return out;
}

std::string year_month_text(const DateTimeFields& f) {
  std::string out;
  append_year_month_text(out, f);
  return out;
}

std::string day_text(const DateTimeFields& f) {
  if (!is_plain_year(f) || !two_digits(f.month) || !two_digits(f.day)) return format_time(f, "%Y-%m-%d");
  char text[10];
  put_4(text, f.year);
  text[4] = '-';
  put_2(text + 5, f.month);
  text[7] = '-';
  put_2(text + 8, f.day);
  return std::string(text, sizeof text);
}

std::string modified_text(const DateTimeFields& f) {
  if (!is_plain_year(f) || !two_digits(f.month) || !two_digits(f.day) || !two_digits(f.hour) ||
      !two_digits(f.minute)) {
    return format_time(f, "%d/%m/%Y %H:%M");
  }
  char text[16];
  put_2(text, f.day);
  text[2] = '/';
  put_2(text + 3, f.month);
  text[5] = '/';
  put_4(text + 6, f.year);
  text[10] = ' ';
  put_2(text + 11, f.hour);
  text[13] = ':';
  put_2(text + 14, f.minute);
  return std::string(text, sizeof text);
}

}  // namespace ordanex
