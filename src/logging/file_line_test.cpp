/*
 * Checks format_file_line and quoted_text against exact expected strings built around one fixed
 * UTC time point. The cases cover column padding, the quoting and escaping of text values, the
 * escaping of control characters in an unquoted message, and the layout when the message is empty.
 */
#include "logging/file_line.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ordanex::logging {
namespace {

using namespace std::chrono;

// The microseconds part makes the full six-digit fraction of the seconds visible in every expected
// line.
const TimePoint kTime = sys_days{2025y / March / 7} + 13h + 3min + 27s + 512904us;

TEST(FileLine, HasTheUtcTimeLevelThreadTargetMessageAndFields) {
  const std::vector<log::Field> fields = {log::field("path", "/home/a/b.txt"), log::field("count", 3),
                                          log::field("ok", true)};
  // Width 10 pads "main" with six spaces, so with the separator seven blanks stand between INFO
  // and main; " INFO" fills its five columns, hence two blanks after the Z.
  EXPECT_EQ(format_file_line(kTime, log::Level::kInfo, "main", 10, "quorvane_lib::storage", "settings loaded", fields),
            "2025-03-07T13:03:27.512904Z  INFO       main quorvane_lib::storage: settings loaded "
            "path=\"/home/a/b.txt\" count=3 ok=true\n");
  // Width 4 equals the length of "4711", so there is no padding, and an empty field list leaves
  // nothing after the message.
  EXPECT_EQ(format_file_line(kTime, log::Level::kError, "4711", 4, "t", "m", {}),
            "2025-03-07T13:03:27.512904Z ERROR 4711 t: m\n");
}

TEST(FileLine, TextValuesAreQuotedWithEscapes) {
  struct Case {
    const char* value;
    const char* written;
  };
  const Case kCases[] = {
      {R"(C:\dir)", R"("C:\\dir")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"two\nlines\r\tx", R"("two\nlines\r\tx")"},
      {"\x1b[31mred", R"("\u{1b}[31mred")"},
      {"caf\xc3\xa9 \xff", "\"caf\xc3\xa9 \xef\xbf\xbd\""},
  };
  for (const auto& c : kCases) EXPECT_EQ(quoted_text(c.value), c.written) << c.value;
}

TEST(FileLine, AMessageCannotBreakTheLineOrEscapeToTheTerminal) {
  const std::string line =
      format_file_line(kTime, log::Level::kWarn, "main", 4, "t", "bad\nname \x1b]0;x\x07 \"q\"", {});
  // The message is not quoted, so its double quotes stay as they are, while the newline, ESC and
  // BEL become escapes.
  EXPECT_EQ(line, "2025-03-07T13:03:27.512904Z  WARN main t: bad\\nname \\u{1b}]0;x\\u{7} \"q\"\n");
}

TEST(FileLine, FieldsWithoutAMessageStartRightAfterTheTarget) {
  const std::vector<log::Field> fields = {log::field("n", 1)};
  // With an empty message, the first field follows "t: " directly, with no extra blank.
  EXPECT_EQ(format_file_line(kTime, log::Level::kDebug, "w", 1, "t", "", fields),
            "2025-03-07T13:03:27.512904Z DEBUG w t: n=1\n");
}

}  // namespace
}  // namespace ordanex::logging
