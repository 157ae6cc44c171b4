#include "base/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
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

// Lays out the shortest digits of `v` (finite) in plain or exponent form.
template <typename F>
std::string format_shortest(F v, PlainRange range) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);  // "-9.3999994e-01"

  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const auto e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  if (length <= point && point <= range.max_integer_digits) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (0 < point && point <= range.max_integer_digits) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  } else if (range.min_point_position < point && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(exponent);
  }
  return out;
}

}  // namespace

std::string format_f32(float v) { return format_shortest(v, PlainRange{13, -6}); }

std::string format_f64(double v) { return format_shortest(v, PlainRange{16, -5}); }

std::string format_f64_plain(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return format_shortest(v, PlainRange{std::numeric_limits<int>::max(), std::numeric_limits<int>::min()});
}

}  // namespace ordanex
