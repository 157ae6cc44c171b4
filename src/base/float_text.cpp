#include "base/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

namespace ordanex {
namespace {

// Where plain digits stop and the exponent form starts: the number of
// integer digits allowed, and how far below 1 a value may lie.
struct PlainRange {
  int max_integer_digits;
  int min_point_position;  // exclusive: 0.000001 has point position -5
};

constexpr PlainRange kF32Range{13, -6};
constexpr PlainRange kF64Range{16, -5};
constexpr PlainRange kUnlimited{std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};

// Room for the longest text of any range: a double in plain digits takes at
// most 309 integer digits or 323 zeros after the point, sign and digits.
constexpr std::size_t kMaxText = 352;
// ... and for the ranges that switch to the exponent form.
constexpr std::size_t kMaxLimitedText = 48;

char* fill(char* at, char c, int count) {
  std::memset(at, c, static_cast<std::size_t>(count));
  return at + count;
}

char* copy(char* at, const char* from, int count) {
  std::memcpy(at, from, static_cast<std::size_t>(count));
  return at + count;
}

// Lays out the shortest digits of `v` (finite) in plain or exponent form at
// `out`, which has room for the text; returns its end.
template <typename F>
char* write_shortest(F v, PlainRange range, char* out) {
  char sci_buf[64];
  const auto res = std::to_chars(sci_buf, sci_buf + sizeof sci_buf, v, std::chars_format::scientific);
  const char* p = sci_buf;  // "-9.3999994e-01"
  const char* const end = res.ptr;
  if (*p == '-') {
    *out++ = '-';
    ++p;
  }
  char digits[24];
  int length = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[length++] = *p;
  }
  ++p;  // past 'e'
  if (*p == '+') ++p;
  int exponent = 0;
  std::from_chars(p, end, exponent);

  const int point = exponent + 1;  // digits before the decimal point
  if (length <= point && point <= range.max_integer_digits) {
    out = copy(out, digits, length);
    out = fill(out, '0', point - length);
    out = copy(out, ".0", 2);
  } else if (0 < point && point <= range.max_integer_digits) {
    out = copy(out, digits, point);
    *out++ = '.';
    out = copy(out, digits + point, length - point);
  } else if (range.min_point_position < point && point <= 0) {
    out = copy(out, "0.", 2);
    out = fill(out, '0', -point);
    out = copy(out, digits, length);
  } else {
    *out++ = digits[0];
    if (length > 1) {
      *out++ = '.';
      out = copy(out, digits + 1, length - 1);
    }
    *out++ = 'e';
    out = std::to_chars(out, out + 8, exponent).ptr;
  }
  return out;
}

template <typename F>
void append_limited(std::string& out, F v, PlainRange range) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[kMaxLimitedText];
  out.append(buf, write_shortest(v, range, buf));
}

template <typename F>
std::string format_limited(F v, PlainRange range) {
  std::string out;
  append_limited(out, v, range);
  return out;
}

}  // namespace

std::string format_f32(float v) { return format_limited(v, kF32Range); }

std::string format_f64(double v) { return format_limited(v, kF64Range); }

void append_f32(std::string& out, float v) { append_limited(out, v, kF32Range); }

void append_f64(std::string& out, double v) { append_limited(out, v, kF64Range); }

std::string format_f64_plain(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[kMaxText];
  return std::string(buf, write_shortest(v, kUnlimited, buf));
}

}  // namespace ordanex
