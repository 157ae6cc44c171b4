#include "planner/format_size.hpp"

#include <gtest/gtest.h>

#include <cstdint>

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

}  // namespace
}  // namespace ordanex
