#include "planner/format_size.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace ordanex {

std::string format_size(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr std::array<std::string_view, 4> kUnits = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t divisions = 0;
  do {
    value /= 1024.0;
    ++divisions;
  } while (value >= 1024.0 && divisions < kUnits.size());
  // fmt rounds the exact binary value, ties to even, as printf's "%.1f" does.
  return fmt::format("{:.1f} {}", value, kUnits[divisions - 1]);
}

}  // namespace ordanex
