#pragma once
// A command argument as one parsed JSON value: numbers sorted into the three
// kinds the argument readers tell apart, object members in ascending byte
// order of their keys.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.hpp"

namespace ordanex {

// One JSON value. A plain tree that owns everything it holds.
struct ArgumentValue {
  enum class Kind { kNull, kBoolean, kUnsigned, kNegative, kDouble, kString, kArray, kObject };

  Kind kind = Kind::kNull;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;  // kUnsigned: an integer from 0 to 2^64-1
  std::int64_t negative_value = 0;   // kNegative: an integer from -2^63 to -1
  // kDouble: a number with a fraction or an exponent, or an integer outside
  // the two integer kinds.
  double double_value = 0;
  std::string text;  // kString
  // kArray: the elements in order. kObject: the member values, in the order
  // of `keys`.
  std::vector<ArgumentValue> elements;
  std::vector<std::string> keys;  // kObject: ascending byte order, each once
};

// Parses `json` (exactly one document, only white space after it) into a
// value. A key written twice in one object keeps the value written last.
// Fails with the JSON reader's error (text and position) for text that is
// not well-formed JSON or nests deeper than the reader allows. Pure;
// thread-safe.
JsonResult<ArgumentValue> parse_argument_value(std::string_view json);

// What a value holds, as the argument readers quote it in their refusals:
// "null", "boolean `true`", "integer `-1`", "floating point `8.0`",
// "string \"x\"", "sequence", "map". Pure.
std::string describe_argument_value(const ArgumentValue& value);

}  // namespace ordanex
