#pragma once
// Decimal texts of binary floating-point numbers, as the JSON writer stores
// them and as reader errors quote them.

#include <string>

namespace ordanex {

// The shortest decimal text that reads back as exactly `v`, always with a
// fraction or an exponent so it never reads as an integer: "1.0", "0.1",
// "0.93999994", "-0.0", "1e-7", "1.5e13". Plain digits for magnitudes from
// 1e-6 up to (not including) 1e13, exponent form outside. Never rounds via
// double. A value that is not finite gives "null". Thread-safe.
std::string format_f32(float v);

// The same for a double; plain digits from 1e-5 up to (not including) 1e16.
std::string format_f64(double v);

// Append format_f32(v) / format_f64(v) to `out` without a temporary string.
void append_f32(std::string& out, float v);
void append_f64(std::string& out, double v);

// `v` in plain digits, never an exponent, shortest round-trip, with ".0"
// appended to a whole number ("8.0", "1000.0", "0.0000001"): the form reader
// errors use to quote a number that is not an integer. "inf"/"NaN" for
// values that are not finite (never produced from parsed JSON).
std::string format_f64_plain(double v);

}  // namespace ordanex
