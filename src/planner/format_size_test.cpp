#include "planner/format_size.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace ordanex {
namespace {

TEST(FormatSize, Table) {
  struct Case {
    const char* name;
    std::uint64_t bytes;
    const char* label;
  };
  constexpr std::uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024, kTiB = kGiB * 1024;
  const Case kCases[] = {
      {"zero", 0, "0 B"},
      {"below one KiB", 1023, "1023 B"},
      {"exactly one KiB", 1024, "1.0 KB"},
      {"one and a half KiB", 1536, "1.5 KB"},
      {"a tie 1.25 rounds to even", 1280, "1.2 KB"},
      {"a tie 1.75 rounds to even", 1792, "1.8 KB"},
      {"1.0498 KB rounds down", 1024 + 51, "1.0 KB"},
      {"1.0508 KB rounds up", 1024 + 52, "1.1 KB"},
      {"just under one MiB stays in KB", kMiB - 1, "1024.0 KB"},
      {"exactly one MiB", kMiB, "1.0 MB"},
      {"a tie in MB", kMiB * 5 / 4, "1.2 MB"},
      {"one GiB", kGiB, "1.0 GB"},
      {"one TiB", kTiB, "1.0 TB"},
      {"1024 TiB stays in TB", kTiB * 1024, "1024.0 TB"},
      {"the largest size stays in TB", UINT64_MAX, "16777216.0 TB"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(format_size(c.bytes), c.label) << c.name;
  }
}

// Labels are worked out in integers where the size is exact in a double;
// they must equal formatting the divided double, near every unit boundary,
// at exact ties and at random sizes of every magnitude.
TEST(FormatSize, EqualsFormattingTheDividedDouble) {
  const auto reference = [](std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t divisions = 0;
    do {
      value /= 1024.0;
      ++divisions;
    } while (value >= 1024.0 && divisions < 4);
    return fmt::format("{:.1f} {}", value, units[divisions - 1]);
  };
  std::vector<std::uint64_t> sizes;
  for (std::uint64_t unit = 1024; unit != 0 && unit <= (std::uint64_t{1} << 50); unit *= 1024) {
    for (std::uint64_t k = 1; k < 1100; ++k) {  // every tenth, its ties and its neighbours
      const std::uint64_t tie = k * unit / 20;
      for (std::uint64_t s : {tie - 1, tie, tie + 1, k * unit / 10, k * unit - 1, k * unit}) sizes.push_back(s);
    }
  }
  std::mt19937_64 random(16);
  for (int i = 0; i < 20000; ++i) sizes.push_back(random() >> (random() % 64));
  for (std::uint64_t bytes : sizes) EXPECT_EQ(format_size(bytes), reference(bytes)) << bytes;
}

}  // namespace
}  // namespace ordanex
