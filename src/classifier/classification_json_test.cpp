/*
 * Tests the cache record's round trip and its error texts. The parse helper reads one record and
 * then requires the reader to reach the end of the input, so trailing text also fails. Error cases
 * compare the full text, including the line and column the reader reports.
 */
#include "classifier/classification_json.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

JsonResult<Classification> parse(std::string_view text) {
  JsonReader reader(text);
  auto read = read_classification(reader);
  // finish is called only after a successful read, since a reader that has failed must not be used
  // again.
  if (read) {
    if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  }
  return read;
}

// extension_mismatch is left unset so the output shows null, and the reason with embedded quotes
// checks that they are escaped.
TEST(ClassificationJson, WritesEveryKeyInOrderAndReadsItBack) {
  Classification c;
  c.category_id = "images";
  c.subcategory = "Screenshots";
  c.confidence = 0.78f;
  c.reasons = {"Extension .png", "Name \"screenshot\""};
  c.detected_mime = "image/png";
  c.is_sensitive = true;

  std::string out;
  JsonWriter writer(out);
  write_classification(writer, c);

  EXPECT_EQ(out, R"({"categoryId":"images","subcategory":"Screenshots","confidence":0.78,)"
                 R"("reasons":["Extension .png","Name \"screenshot\""],"detectedMime":"image/png",)"
                 R"("extensionMismatch":null,"isSensitive":true})");
  EXPECT_EQ(parse(out), c);
}

// The array of seven values and the object with keys in any order, plus an unknown key "x", must
// give the same record. The confidence text 1 and 1.0 both read as 1.0f.
TEST(ClassificationJson, AcceptsTheArrayFormAndMissingOptionalTexts) {
  Classification expected;
  expected.category_id = "other";
  expected.confidence = 1.0f;
  expected.reasons = {};
  EXPECT_EQ(parse(R"(["other",null,1,[],null,null,false])"), expected);
  EXPECT_EQ(parse(R"({"isSensitive":false,"reasons":[],"confidence":1.0,"categoryId":"other","x":{}})"), expected);
}

// Each error carries a position; for example, the missing field is reported at column 46, where
// the object ends.
TEST(ClassificationJson, RefusesWhatAStrictReaderRefuses) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case kCases[] = {
      {R"({"categoryId":"a","confidence":1,"reasons":[]})", "missing field `isSensitive` at line 1 column 46"},
      {R"({"categoryId":"a","categoryId":"b","confidence":1,"reasons":[],"isSensitive":false})",
       "duplicate field `categoryId` at line 1 column 31"},
      {R"(["a",null,1,[],null,null])",
       "invalid length 6, expected struct CachedClassification with 7 elements at line 1 column 25"},
      {R"({"categoryId":"a","confidence":"high","reasons":[],"isSensitive":false})",
       "invalid type: string \"high\", expected f32 at line 1 column 37"},
  };
  for (const Case& c : kCases) {
    auto read = parse(c.json);
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error().text(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace ordanex
