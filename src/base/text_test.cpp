/*
 * Pins the behaviour declared in text.hpp: full case mapping, trimming by the White_Space
 * property, lossy reading of invalid UTF-8, and character properties.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

TEST(Text, FullUnicodeCaseMapping) {
  struct Case {
    const char* in;
    const char* lower;
    const char* upper;
  };
  // Upper-casing Straße grows it by one letter, and İ lowers to i plus a combining dot above, as
  // the root locale maps it.
  const Case cases[] = {
      {"Report.PDF", "report.pdf", "REPORT.PDF"},
      {"ΦΩΤΟΓΡΑΦΊΑ", "φωτογραφία", "ΦΩΤΟΓΡΑΦΊΑ"},
      {"Straße", "straße", "STRASSE"},
      {"İstanbul", "i̇stanbul", "İSTANBUL"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
  }
}

TEST(Text, TrimUsesTheWhiteSpaceProperty) {
  EXPECT_EQ(trim("  a b \t\n"), "a b");
  EXPECT_EQ(trim("\u00A0\u3000name\u2003"), "name");
  EXPECT_EQ(trim("\u200Bname"), "\u200Bname");  // zero width space is not White_Space
  EXPECT_EQ(trim_start("  x "), "x ");
  EXPECT_EQ(trim_end("  x "), "  x");
  EXPECT_TRUE(is_blank(" \u2028 "));
  EXPECT_FALSE(is_blank(" . "));
}

TEST(Text, InvalidUtf8IsReplacedNeverThrown) {
  EXPECT_TRUE(is_valid_utf8("héllo"));
  EXPECT_FALSE(is_valid_utf8("a\xff"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // an encoded surrogate
  EXPECT_EQ(decode_utf8_lossy("a\xffz"), "a\uFFFDz");
  EXPECT_EQ(to_lower("A\xff"), "a\uFFFD");
  // trim returns a view into its input, so the invalid byte is kept as it is rather than replaced.
  EXPECT_EQ(trim(" \xff "), "\xff");
}

TEST(Text, Properties) {
  EXPECT_TRUE(is_alphabetic(U'ά'));
  EXPECT_TRUE(is_numeric(U'٣'));
  // ½ counts as numeric because its general category is No, so digits alone do not decide it.
  EXPECT_TRUE(is_numeric(U'½'));
  EXPECT_FALSE(is_alphanumeric(U'_'));
  EXPECT_EQ(code_point_count("αβγ"), 3u);
}

}  // namespace
}  // namespace ordanex
