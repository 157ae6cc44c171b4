#include "planner/format_size.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <array>
#include <string_view>

namespace ordanex {

std::string format_size(std::uint64_t bytes) {
  // The longest label, "16777216.0 TB", fits in the buffer.
  std::array<char, 32> text;
  if (bytes < 1024) {
    const auto end = fmt::format_to(text.begin(), FMT_COMPILE("{} B"), bytes);
    return std::string(text.begin(), end);
  }
  static constexpr std::array<std::string_view, 4> kUnits = {"KB", "MB", "GB", "TB"};
  std::size_t divisions = 0;
  std::uint64_t unit = 1;
  do {
    unit *= 1024;
    ++divisions;
  } while (bytes / unit >= 1024 && divisions < kUnits.size());
  constexpr std::uint64_t kExactInDouble = std::uint64_t{1} << 53;
  if (bytes < kExactInDouble) {
    // The exact quotient in tenths, rounded to the nearest, ties to even:
    // what formatting the double below gives, since dividing by powers of
    // two loses nothing.
    std::uint64_t tenths = bytes * 10 / unit;
    const std::uint64_t rest = bytes * 10 % unit;
    if (rest * 2 > unit || (rest * 2 == unit && tenths % 2 == 1)) ++tenths;
    const auto end =
        fmt::format_to(text.begin(), FMT_COMPILE("{}.{} {}"), tenths / 10, tenths % 10, kUnits[divisions - 1]);
    return std::string(text.begin(), end);
  }
  // fmt rounds the exact binary value, ties to even, as printf's "%.1f" does.
  const double value = static_cast<double>(bytes) / static_cast<double>(unit);
  const auto end = fmt::format_to(text.begin(), FMT_COMPILE("{:.1f} {}"), value, kUnits[divisions - 1]);
  return std::string(text.begin(), end);
}

}  // namespace ordanex
