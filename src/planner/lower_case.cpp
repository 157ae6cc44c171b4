/*
 * Lower-cases A-Z in a copy, byte by byte.
 */
#include "planner/lower_case.hpp"

#include "base/text.hpp"

namespace ordanex {

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    // Any non-ASCII byte drops the copy; to_lower converts the untouched original.
    if (byte >= 0x80) return to_lower(text);
    if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte + ('a' - 'A'));
  }
  return out;
}

}  // namespace ordanex
