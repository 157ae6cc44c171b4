/*
 * Checks that the hand-written date texts match format_time with the same patterns. This holds
 * both for ordinary dates and for values outside the fast path's ranges, which must take the
 * fallback.
 */
#include "planner/date_texts.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

// The quick forms must equal the general formatter for every year, also
// for fields a damaged date may carry beyond two digits.
TEST(DateTexts, EqualTheGeneralPatterns) {
  // These cover years 0, 7 and 999, which need zero padding, and the bounds 0 and 9999. They also
  // cover years past four digits, negative years, and month, day, hour and minute values outside
  // 0..99, which all go to the general formatter.
  const DateTimeFields fields[] = {{0, 3, 5, 14, 7, 9, 0, 0},    {7, 3, 5, 14, 7, 9, 0, 0},
                                   {999, 3, 5, 14, 7, 9, 0, 0},  {1970, 1, 1, 0, 0, 0, 0, 0},
                                   {2024, 3, 5, 14, 7, 9, 0, 0}, {9999, 12, 31, 23, 59, 59, 0, 0},
                                   {10000, 3, 5, 14, 7, 9, 0, 0}, {123456, 3, 5, 14, 7, 9, 0, 0},
                                   {-1, 3, 5, 14, 7, 9, 0, 0},   {-2024, 3, 5, 14, 7, 9, 0, 0},
                                   {2024, 123, 5, 14, 7, 9, 0, 0}, {2024, 3, -5, 14, 7, 9, 0, 0},
                                   {2024, 3, 5, 100, 7, 9, 0, 0}, {2024, 3, 5, 14, -7, 9, 0, 0}};
  for (const DateTimeFields& f : fields) {
    const std::string shown = format_time(f, "%Y-%m-%d %H:%M");
    EXPECT_EQ(year_text(f), format_time(f, "%Y")) << shown;
    EXPECT_EQ(year_month_text(f), format_time(f, "%Y-%m")) << shown;
    EXPECT_EQ(day_text(f), format_time(f, "%Y-%m-%d")) << shown;
    EXPECT_EQ(modified_text(f), format_time(f, "%d/%m/%Y %H:%M")) << shown;
    // The text starts as "x/" to prove that appending keeps the earlier content.
    std::string appended = "x/";
    append_year_text(appended, f);
    append_year_month_text(appended, f);
    // Appending the year and then the year and month adds both texts back to back, so the result
    // matches the pattern "%Y%Y-%m".
    EXPECT_EQ(appended, "x/" + format_time(f, "%Y%Y-%m")) << shown;
  }
  // The seconds field never shows in the modification label.
  EXPECT_EQ(modified_text(DateTimeFields{2024, 3, 5, 14, 7, 59, 0, 0}), "05/03/2024 14:07");
  // A two-digit year is still padded to four digits.
  EXPECT_EQ(year_month_text(DateTimeFields{24, 12, 1, 0, 0, 0, 0, 0}), "0024-12");
}

}  // namespace
}  // namespace ordanex
