#include "planner/format_size.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <array>
#include <iterator>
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
  double value = static_cast<double>(bytes);
  std::size_t divisions = 0;
  do {
    value /= 1024.0;
    ++divisions;
  } while (value >= 1024.0 && divisions < kUnits.size());
  // fmt rounds the exact binary value, ties to even, as printf's "%.1f" does.
  const auto end = fmt::format_to(text.begin(), FMT_COMPILE("{:.1f} {}"), value, kUnits[divisions - 1]);
  return std::string(text.begin(), end);
}

}  // namespace ordanex
