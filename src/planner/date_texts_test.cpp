#include "planner/date_texts.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

// The quick forms must equal the general formatter for every year.
TEST(DateTexts, EqualTheGeneralPatterns) {
  for (std::int64_t year : {0, 7, 999, 1970, 2024, 9999, 10000, 123456, -1, -2024}) {
    const DateTimeFields f{year, 3, 5, 14, 7, 9, 0, 0};
    EXPECT_EQ(year_text(f), format_time(f, "%Y")) << year;
    EXPECT_EQ(year_month_text(f), format_time(f, "%Y-%m")) << year;
    EXPECT_EQ(day_text(f), format_time(f, "%Y-%m-%d")) << year;
    EXPECT_EQ(modified_text(f), format_time(f, "%d/%m/%Y %H:%M")) << year;
  }
  EXPECT_EQ(modified_text(DateTimeFields{2024, 3, 5, 14, 7, 59, 0, 0}), "05/03/2024 14:07");
  EXPECT_EQ(year_month_text(DateTimeFields{24, 12, 1, 0, 0, 0, 0, 0}), "0024-12");
}

}  // namespace
}  // namespace ordanex
