/*
 * Tests JsonReader by reading JSON texts through typed reads and comparing one string per case:
 * either the value rendered back as text, or the exact error message with its line and column. The
 * helpers to_text, outcome and read_as turn each read into that string, so a table row is just a
 * type name, an input and the expected result, and check runs a whole table. A sample record type,
 * Item, is read by read_item through read_record in object and array form, standalone, embedded in
 * a larger document and after a JsonWriter round trip in both styles. Further tests pin the
 * nesting limit, the two accepted enum shapes and how long values are cut in error texts.
 */
#include "base/json_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/float_text.hpp"
#include "base/json_writer.hpp"
#include "base/text.hpp"

namespace ordanex {
namespace {

// Each overload renders one read result as comparable text. Integers use std::to_string and floats
// use the project's formatters, so the float expectations follow format_f32 and format_f64.
// Strings are JSON-quoted so escapes and NUL bytes show, and an empty optional prints as none.
std::string to_text(std::uint64_t v) { return std::to_string(v); }
std::string to_text(std::uint32_t v) { return std::to_string(v); }
std::string to_text(std::int64_t v) { return std::to_string(v); }
std::string to_text(float v) { return format_f32(v); }
std::string to_text(double v) { return format_f64(v); }
std::string to_text(bool v) { return v ? "true" : "false"; }
std::string to_text(const std::string& v) { return json_quote(v); }
std::string to_text(const std::optional<std::string>& v) { return v ? json_quote(*v) : "none"; }
// A string list is written with JsonWriter, so it renders as compact JSON such as ["a","b\""].
std::string to_text(const std::vector<std::string>& v) {
  std::string out;
  JsonWriter(out).string_list(v);
  return out;
}

// Reads a whole document with `read`: the value as text, or the error text.
template <typename Read>
std::string outcome(std::string_view json, Read read) {
  JsonReader reader(json);
  auto value = read(reader);
  if (!value) return value.error().text();
  // finish runs only after a successful read and reports anything left over, such as the 2 in "1
  // 2" at column 3.
  if (auto end = reader.finish(); !end) return end.error().text();
  // JsonStatus carries no value, so skip_value results print as ok instead of going through
  // to_text.
  if constexpr (std::is_same_v<decltype(value), JsonStatus>) {
    return "ok";
  } else {
    return to_text(*value);
  }
}

// Maps a table's type name to one typed read. An unlisted name yields the text unknown type, which
// no table expects, so a misspelled type makes its case fail.
std::string read_as(std::string_view type, std::string_view json) {
  if (type == "u64") return outcome(json, [](JsonReader& r) { return r.read_u64(); });
  if (type == "u32") return outcome(json, [](JsonReader& r) { return r.read_u32(); });
  if (type == "i64") return outcome(json, [](JsonReader& r) { return r.read_i64(); });
  if (type == "f32") return outcome(json, [](JsonReader& r) { return r.read_f32(); });
  if (type == "f64") return outcome(json, [](JsonReader& r) { return r.read_f64(); });
  if (type == "bool") return outcome(json, [](JsonReader& r) { return r.read_bool(); });
  if (type == "string") return outcome(json, [](JsonReader& r) { return r.read_string(); });
  if (type == "optional") return outcome(json, [](JsonReader& r) { return r.read_optional_string(); });
  if (type == "list") return outcome(json, [](JsonReader& r) { return r.read_string_list(); });
  if (type == "any") return outcome(json, [](JsonReader& r) { return r.skip_value(); });
  return "unknown type";
}

// type is a read_as name, json the whole input, and result either the rendered value or the exact
// error text.
struct Case {
  const char* type;
  std::string json;
  std::string result;
};

void check(const std::vector<Case>& cases) {
  // Streaming the type and input into the failure message names the failing row, since each table
  // holds many cases.
  for (const auto& c : cases) EXPECT_EQ(read_as(c.type, c.json), c.result) << c.type << " " << c.json;
}

// Columns count characters from 1 and point at the offending character. At end of input they point
// at the last character read, so an empty input gives column 0. A leading byte-order mark, single
// quotes, comments and capitalized literals are all refused as not starting a value.
TEST(JsonReader, RefusesMalformedJsonWithItsPosition) {
  check({
      {"any", "", "EOF while parsing a value at line 1 column 0"},
      {"any", "  \n ", "EOF while parsing a value at line 2 column 1"},
      {"any", "x", "expected value at line 1 column 1"},
      {"any", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"any", "'a'", "expected value at line 1 column 1"},
      {"any", "{} x", "trailing characters at line 1 column 4"},
      {"any", "1 2", "trailing characters at line 1 column 3"},
      {"any", " {\"a\":[1, {}]} \t\r\n", "ok"},
      {"any", "{1:2}", "key must be a string at line 1 column 2"},
      {"any", "{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"any", "{\n  \"a\": 1\n  \"b\": 2}", "expected `,` or `}` at line 3 column 3"},
      {"any", "{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"any", "{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"any", "{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"any", "{", "EOF while parsing an object at line 1 column 1"},
      {"any", "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"any", "[1,]", "trailing comma at line 1 column 4"},
      {"any", "[,1]", "expected value at line 1 column 2"},
      {"any", "[", "EOF while parsing a list at line 1 column 1"},
      {"any", "[1", "EOF while parsing a list at line 1 column 2"},
      {"any", "nul", "EOF while parsing a value at line 1 column 3"},
      {"any", "nulL", "expected ident at line 1 column 4"},
      {"any", "True", "expected value at line 1 column 1"},
      {"any", "/* c */ 1", "expected value at line 1 column 1"},
  });
}

// A leading zero, a bare minus, a point without digits after it and an exponent without digits
// each fail where scanning stops. .5 and +1 fail earlier, as expected value, because neither a
// point nor a plus can start a value. 1E+400 passes here because skip_value checks only the
// grammar.
TEST(JsonReader, NumbersFollowTheStrictGrammar) {
  check({
      {"any", "01", "invalid number at line 1 column 2"},
      {"any", "-01", "invalid number at line 1 column 3"},
      {"any", "-", "invalid number at line 1 column 1"},
      {"any", "-a", "invalid number at line 1 column 2"},
      {"any", "1.", "invalid number at line 1 column 2"},
      {"any", "1.e5", "invalid number at line 1 column 3"},
      {"any", "1e", "invalid number at line 1 column 2"},
      {"any", "1e+", "invalid number at line 1 column 3"},
      {"any", ".5", "expected value at line 1 column 1"},
      {"any", "+1", "expected value at line 1 column 1"},
      {"any", "-0.0e-0", "ok"},
      {"any", "1E+400", "ok"},  // well-formed; only a typed read judges its range
  });
}

// The second case builds its expected bytes with an explicit length of 10 because the last escape
// yields a NUL byte that would end a C string. Raw multibyte UTF-8 passes through unchanged, while
// malformed bytes are refused at their position. The last case shows that escapes inside object
// keys are decoded too.
TEST(JsonReader, StringsUnescapeAndRefuseWhatIsNotText) {
  check({
      {"string", R"("a\"\\\/\b\f\n\r\t")", json_quote("a\"\\/\b\f\n\r\t")},
      {"string", R"("\u00e9\u20AC\ud83d\ude00\u0000")",
       json_quote(std::string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\0", 10))},
      {"string", "\"raw \xC3\xA9\xF0\x9F\x98\x80\"", "\"raw \xC3\xA9\xF0\x9F\x98\x80\""},
      {"string", "\"abc", "EOF while parsing a string at line 1 column 4"},
      {"string", "\"a\\", "EOF while parsing a string at line 1 column 3"},
      {"string", "\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      // The raw line feed counts as consumed: the error stands at the start of line 2.
      {"string", "\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"string", R"("\x")", "invalid escape at line 1 column 3"},
      {"string", R"("\u12g4")", "invalid escape at line 1 column 6"},
      {"string", R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 7"},
      {"string", R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"string", R"("\udc00x")", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"string", "\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"string", "\"ab\xED\xA0\x80\"", "invalid unicode code point at line 1 column 4"},
      {"string", "\"\xC3\"", "invalid unicode code point at line 1 column 2"},
      {"any", "{\"k\\u0041\":1}", "ok"},
  });
}

// -0 reads as 0 into u64, but -1 is refused as an out-of-range value, not as a wrong type. A
// number written with a point or exponent is a type error even when whole: 8e0 and 1e3 are
// reported as 8.0 and 1000.0. A consumed scalar is reported at its last character. An array or map
// is not consumed and is reported at its opening bracket.
TEST(JsonReader, IntegersAreCheckedForTypeAndRange) {
  check({
      {"u64", "0", "0"},
      {"u64", "18446744073709551615", "18446744073709551615"},
      {"u64", "18446744073709551616",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20"},
      {"u64", "-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"u64", "-0", "0"},
      {"u64", "8.0", "invalid type: floating point `8.0`, expected u64 at line 1 column 3"},
      {"u64", "8e0", "invalid type: floating point `8.0`, expected u64 at line 1 column 3"},
      {"u64", "1e3", "invalid type: floating point `1000.0`, expected u64 at line 1 column 3"},
      {"u64", "8.5", "invalid type: floating point `8.5`, expected u64 at line 1 column 3"},
      {"u64", "\"8\"", "invalid type: string \"8\", expected u64 at line 1 column 3"},
      {"u64", "null", "invalid type: null, expected u64 at line 1 column 4"},
      {"u64", " true", "invalid type: boolean `true`, expected u64 at line 1 column 5"},
      {"u64", "[8]", "invalid type: sequence, expected u64 at line 1 column 1"},
      {"u64", "\n  {}", "invalid type: map, expected u64 at line 2 column 3"},
      {"u32", "4294967295", "4294967295"},
      {"u32", "4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"u32", "-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"u32", "1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
      {"i64", "-9223372036854775808", "-9223372036854775808"},
      {"i64", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
  });
}

// Each decimal is rounded straight to the target type. A value above the largest float is refused,
// while one below the smallest subnormal becomes zero and keeps its sign. 1e39 fits a double, so
// its message spells it out in full; -1e400 does not, so it is quoted as written.
TEST(JsonReader, FloatsTakeAnyNumberRoundedOnceToTheNearestValue) {
  check({
      {"f32", "1", "1.0"},
      {"f32", "0.1", "0.1"},
      {"f32", "0.93999994", "0.93999994"},
      {"f32", "-75e-2", "-0.75"},
      // Halfway between 1 and the next float plus a little: via a double it
      // would round twice and land on 1.0.
      {"f32", "1.000000059604644775390625000001", "1.0000001"},
      {"f32", "3.4028235e38", "3.4028235e38"},
      {"f32", "1e39",
       "invalid value: floating point `1000000000000000000000000000000000000000.0`, expected f32 at line 1 column 4"},
      {"f32", "-1e400", "invalid value: floating point `-1e400`, expected f32 at line 1 column 6"},
      {"f32", "1e-45", "1e-45"},
      {"f32", "1e-50", "0.0"},
      {"f32", "-1e-400", "-0.0"},
      {"f32", "\"0.5\"", "invalid type: string \"0.5\", expected f32 at line 1 column 5"},
      {"f32", "null", "invalid type: null, expected f32 at line 1 column 4"},
      {"f64", "0.1", "0.1"},
      {"f64", "1e400", "invalid value: floating point `1e400`, expected f64 at line 1 column 5"},
  });
}

// A list accepts only strings: a non-string element fails at that element, and a comma right
// before ] is a trailing comma. An optional string maps null to none but refuses other non-strings
// with the plain string read's message.
TEST(JsonReader, BooleansTextsAndLists) {
  check({
      {"bool", "false", "false"},
      {"bool", "1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {"bool", "null", "invalid type: null, expected a boolean at line 1 column 4"},
      {"string", "null", "invalid type: null, expected a string at line 1 column 4"},
      {"string", "-2.50", "invalid type: floating point `-2.5`, expected a string at line 1 column 5"},
      {"optional", "null", "none"},
      {"optional", "\"\"", "\"\""},
      {"optional", "1", "invalid type: integer `1`, expected a string at line 1 column 1"},
      {"list", "[]", "[]"},
      {"list", "[ \"a\" , \"b\\\"\" ]", R"(["a","b\""])"},
      {"list", "null", "invalid type: null, expected a sequence at line 1 column 4"},
      {"list", "\"a\"", "invalid type: string \"a\", expected a sequence at line 1 column 3"},
      {"list", "[\"a\",1]", "invalid type: integer `1`, expected a string at line 1 column 6"},
      {"list", "[\"a\",]", "trailing comma at line 1 column 6"},
  });
}

// 127 open brackets read; the 128th fails at column 128. The object counts as one level, so 126
// nested arrays inside it reach the limit. With 127 arrays the error lands at column 132: the 5
// characters of {"a": plus 127.
TEST(JsonReader, NestingIsLimitedTo127LevelsOverTheWholeDocument) {
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_EQ(read_as("any", nested(127)), "ok");
  EXPECT_EQ(read_as("any", nested(128)), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(read_as("any", "{\"a\":" + nested(126) + "}"), "ok");
  EXPECT_EQ(read_as("any", "{\"a\":" + nested(127) + "}"), "recursion limit exceeded at line 1 column 132");
  // Levels are released on the way out: siblings may each go deep.
  EXPECT_EQ(read_as("any", "[" + nested(126) + "," + nested(126) + "]"), "ok");
}

// A record in the style of the stored files: two required fields, the rest
// optional with defaults.
struct Item {
  // read_item requires id and name; the other three fields keep these defaults when absent, and
  // the expected outputs below show them.
  std::uint64_t id = 0;
  std::string name;
  std::vector<std::string> tags;
  // The position of the mode's name in kModes, as read_enum returns it.
  std::size_t mode = 0;
  float ratio = 0.5f;
  bool operator==(const Item&) const = default;
};

// The order here sets both the index passed to the record callback and each field's position in
// the array form.
constexpr std::array<std::string_view, 5> kItemFields = {"id", "name", "tags", "mode", "ratio"};
// A stored mode is an index into this array, and item_outcome writes the name back from it.
constexpr std::array<std::string_view, 2> kModes = {"move", "copy"};

// Moves a successful read into its field and passes an error through unchanged, so each callback
// case fits on one line.
template <typename T>
JsonStatus store(JsonResult<T> value, T& field) {
  if (!value) return std::unexpected(value.error());
  field = std::move(*value);
  return {};
}

// The callback receives fields in document order for the object form and in kItemFields order for
// the array form, writing each into item. The required-field checks run only after the whole
// record is read, so those errors point past its end; {} fails at column 2.
JsonResult<Item> read_item(JsonReader& reader) {
  Item item;
  auto fields = reader.read_record(kItemFields, "struct Item", [&](std::size_t index, JsonReader& r) -> JsonStatus {
    switch (index) {
      case 0: return store(r.read_u64(), item.id);
      case 1: return store(r.read_string(), item.name);
      case 2: return store(r.read_string_list(), item.tags);
      case 3: return store(r.read_enum(kModes), item.mode);
      // Index 4, ratio, falls to default; so would any larger index.
      default: return store(r.read_f32(), item.ratio);
    }
  });
  if (!fields) return std::unexpected(fields.error());
  // An array must hold at least the two required fields; [1] fails as invalid length 1. Missing
  // trailing elements keep their defaults, so [1,"a"] is a whole record.
  if (fields->array_form && fields->array_length < 2) {
    return std::unexpected(reader.invalid_length_error(fields->array_length, "struct Item with 5 elements"));
  }
  // Only id and name are required; the other fields' absence is fine.
  for (std::size_t i = 0; i < 2; ++i) {
    if (!fields->present[i]) return std::unexpected(reader.missing_field_error(kItemFields[i]));
  }
  return item;
}

// Writes the read item as a compact array of all five fields, so defaults show in the expected
// text; the mode is written by name.
std::string item_outcome(std::string_view json) {
  JsonReader reader(json);
  auto item = read_item(reader);
  if (!item) return item.error().text();
  if (auto end = reader.finish(); !end) return end.error().text();
  std::string out;
  JsonWriter(out)
      .begin_array()
      .u64(item->id)
      .string(item->name)
      .string_list(item->tags)
      .string(kModes[item->mode])
      .f32(item->ratio)
      .end_array();
  return out;
}

// Unknown keys are skipped along with any nested value. Keys match by exact case, so Id counts as
// unknown, and a repeated unknown key is not a duplicate. The mode also accepts its unit-object
// form, and a ratio of 1 reads as the float 1.0.
TEST(JsonRecord, AcceptsObjectAndArrayForms) {
  const std::pair<std::string, std::string> kCases[] = {
      {R"({"id":1,"name":"a"})", R"([1,"a",[],"move",0.5])"},
      {R"({"name":"a","x":{"deep":[1,{"y":null}]},"id":2,"ratio":1,"mode":{"copy":null},"tags":["t"]})",
       R"([2,"a",["t"],"copy",1.0])"},
      {R"({"id":1,"Id":2,"x":1,"x":2,"name":"a"})", R"([1,"a",[],"move",0.5])"},
      {R"([1,"a"])", R"([1,"a",[],"move",0.5])"},
      {R"( [ 1 , "a" , [ ] , "copy" , 0.25 ] )", R"([1,"a",[],"copy",0.25])"},
  };
  for (const auto& [in, out] : kCases) EXPECT_EQ(item_outcome(in), out) << in;
}

// A duplicate is refused at its key, before the colon or value that follows, so four inputs share
// column 13. Without more input the error stands on the key's last character, column 12. A sixth
// array element counts as trailing characters, and a comma before ] as a trailing comma.
TEST(JsonRecord, RefusesBrokenRecordsWithTheirPosition) {
  const std::pair<std::string, std::string> kCases[] = {
      {"{}", "missing field `id` at line 1 column 2"},
      {R"({"id":1})", "missing field `name` at line 1 column 8"},
      {R"({"id":1,"id":2})", "duplicate field `id` at line 1 column 13"},
      {R"({"id":1,"id":[})", "duplicate field `id` at line 1 column 13"},
      {R"({"id":1,"id"})", "duplicate field `id` at line 1 column 13"},
      {R"({"id":1,"id" 2})", "duplicate field `id` at line 1 column 13"},
      {R"({"id":1,"id")", "duplicate field `id` at line 1 column 12"},
      {R"({"id":1,"x"})", "expected `:` at line 1 column 12"},
      {R"({"id":-1,"name":"a"})", "invalid value: integer `-1`, expected u64 at line 1 column 8"},
      {R"({"id":1,"name":"a"} x)", "trailing characters at line 1 column 21"},
      {R"({"id":1,"name":"a","mode":"Copy"})", "unknown variant `Copy`, expected `move` or `copy` at line 1 column 32"},
      {"[]", "invalid length 0, expected struct Item with 5 elements at line 1 column 2"},
      {"[1]", "invalid length 1, expected struct Item with 5 elements at line 1 column 3"},
      {R"([1,"a",[],"move",0.5,1])", "trailing characters at line 1 column 22"},
      {R"([1,"a",[],"move",0.5 1])", "trailing characters at line 1 column 22"},
      {R"([1,"a",[],"move",0.5,])", "trailing comma at line 1 column 22"},
      {R"([1,"a",])", "trailing comma at line 1 column 8"},
      {"null", "invalid type: null, expected struct Item at line 1 column 4"},
      {R"("x")", "invalid type: string \"x\", expected struct Item at line 1 column 3"},
      {"8.5", "invalid type: floating point `8.5`, expected struct Item at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& [in, out] : kCases) EXPECT_EQ(item_outcome(in), out) << in;
}

// read_item works mid-document: after each record the reader stands just past it, so next_element
// and next_key carry on. next_key returns a nested result: the outer level for errors, the inner
// one empty once the object closes.
TEST(JsonRecord, ReadingGoesOnAfterAnEmbeddedRecord) {
  JsonReader reader(R"({"items":[{"id":1,"name":"a"},[2,"b"]],"after":true})");
  std::vector<Item> items;
  ASSERT_TRUE(reader.begin_object());
  auto key = reader.next_key();
  ASSERT_TRUE(key && *key && **key == "items");
  ASSERT_TRUE(reader.begin_array());
  while (true) {
    auto more = reader.next_element();
    ASSERT_TRUE(more);
    if (!*more) break;
    auto item = read_item(reader);
    ASSERT_TRUE(item) << item.error().text();
    items.push_back(*item);
  }
  key = reader.next_key();
  ASSERT_TRUE(key && *key && **key == "after");
  EXPECT_EQ(reader.read_bool(), true);
  key = reader.next_key();
  ASSERT_TRUE(key && !*key);
  EXPECT_TRUE(reader.finish());
  EXPECT_EQ(items, (std::vector<Item>{{1, "a", {}, 0, 0.5f}, {2, "b", {}, 0, 0.5f}}));
}

// An enum reads from a bare name or from an object holding exactly one known name mapped to null.
// Other shapes fail as expected value, including an empty object at its } and a second key at its
// comma, column 13. Two names are listed with or, three or more as one of.
TEST(JsonEnum, AcceptsTheNameOrAUnitObject) {
  constexpr std::array<std::string_view, 3> kGrouping = {"none", "year", "yearMonth"};
  const auto two = [](std::string_view json) {
    return outcome(json, [](JsonReader& r) { return r.read_enum(kModes); });
  };
  const auto three = [&](std::string_view json) {
    return outcome(json, [&](JsonReader& r) { return r.read_enum(kGrouping); });
  };
  const std::pair<std::string, std::string> kTwo[] = {
      {R"("copy")", "1"},
      {R"({"copy":null})", "1"},
      {R"( { "move" : null } )", "0"},
      {R"("Copy")", "unknown variant `Copy`, expected `move` or `copy` at line 1 column 6"},
      {R"({"x":null})", "unknown variant `x`, expected `move` or `copy` at line 1 column 5"},
      {R"({"copy":1})", "invalid type: integer `1`, expected unit at line 1 column 9"},
      {R"({"copy":"move"})", "invalid type: string \"move\", expected unit at line 1 column 14"},
      {"{}", "expected value at line 1 column 2"},
      {R"({"copy":null,"move":null})", "expected value at line 1 column 13"},
      {"null", "expected value at line 1 column 1"},
      {"true", "expected value at line 1 column 1"},
      {"1", "expected value at line 1 column 1"},
      {"[\"copy\"]", "expected value at line 1 column 1"},
  };
  for (const auto& [in, out] : kTwo) EXPECT_EQ(two(in), out) << in;
  EXPECT_EQ(three(R"("yearMonth")"), "2");
  EXPECT_EQ(three(R"("month")"),
            "unknown variant `month`, expected one of `none`, `year`, `yearMonth` at line 1 column 7");
}

// The names mix a quote, a backslash, a tab, a NUL byte and other control characters with
// multibyte text. The ratios are a computed sum and a tiny value, so f32 text must read back to
// the same float. Both writer styles must read back to equal records.
TEST(JsonRoundTrip, WrittenRecordsReadBackEqual) {
  const std::vector<Item> items = {
      {.id = 18446744073709551615u,
       .name = "quote \" slash \\ / tab \t nul " + std::string(1, '\0') + " \x1f end",
       .tags = {},
       .mode = 0,
       .ratio = 0.5f},
      {.id = 0,
       .name = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80",
       .tags = {"", "a b", "~\\$.*"},
       .mode = 1,
       .ratio = 0.78f + 0.16f},
      {.id = 7, .name = "", .tags = {"x"}, .mode = 0, .ratio = 1e-7f},
  };
  for (auto style : {JsonWriter::Style::kCompact, JsonWriter::Style::kPretty}) {
    std::string out;
    JsonWriter w(out, style);
    w.begin_array();
    for (const auto& item : items) {
      w.begin_object().key("id").u64(item.id).key("name").string(item.name).key("tags").string_list(item.tags);
      w.key("mode").string(kModes[item.mode]).key("ratio").f32(item.ratio).end_object();
    }
    w.end_array();

    JsonReader reader(out);
    std::vector<Item> back;
    ASSERT_TRUE(reader.begin_array());
    while (true) {
      auto more = reader.next_element();
      ASSERT_TRUE(more);
      if (!*more) break;
      auto item = read_item(reader);
      ASSERT_TRUE(item) << item.error().text() << "\n" << out;
      back.push_back(*item);
    }
    EXPECT_TRUE(reader.finish());
    EXPECT_EQ(back, items) << out;
  }
}

}  // namespace
// A damaged file can hold a value of many megabytes; the error text quotes
// only its first 300 characters, then "…", so one bad value cannot make a
// huge log line. Short values keep their exact texts.
TEST(JsonReader, ErrorTextsQuoteAtMostThreeHundredCharactersOfAValue) {
  // 100,000 characters, far past the limit; the kept strings below show that exactly 300
  // characters survive.
  const std::string long_text(100'000, 'x');
  const std::string long_digits = "1" + std::string(99'999, '0');
  const std::string kept_text(300, 'x');
  const std::string kept_digits = "1" + std::string(299, '0');
  // The cut mark is one character, U+2026. In the string case it follows the closing quote; in the
  // other cases it stands inside the backticks.
  const std::string cut = "\u2026";
  const auto as_mode = [](std::string_view json) {
    return outcome(json, [](JsonReader& r) { return r.read_enum(kModes); });
  };
  struct Row {
    const char* name;
    std::string got;
    std::string expected;
  };
  // The long-string column is 100002: the opening quote, 100,000 characters, then the closing
  // quote.
  const Row kRows[] = {
      {"a long string where a number belongs", read_as("u64", "\"" + long_text + "\""),
       "invalid type: string \"" + kept_text + "\"" + cut + ", expected u64 at line 1 column 100002"},
      {"a string of exactly 300 characters", read_as("u64", "\"" + kept_text + "\""),
       "invalid type: string \"" + kept_text + "\", expected u64 at line 1 column 302"},
      {"a long integer out of range", read_as("u32", long_digits),
       "invalid value: integer `" + kept_digits + cut + "`, expected u32 at line 1 column 100000"},
      {"a long number beyond any double", read_as("u64", long_digits + ".5"),
       "invalid type: floating point `" + kept_digits + cut + "`, expected u64 at line 1 column 100002"},
      {"a long unknown name", as_mode("\"" + long_text + "\""),
       "unknown variant `" + kept_text + cut + "`, expected `move` or `copy` at line 1 column 100002"},
  };
  for (const Row& row : kRows) EXPECT_EQ(row.got, row.expected) << row.name;
}

// Characters, not bytes, are counted, and a character is never split.
TEST(ShortenForMessage, CutsAfterWholeCharacters) {
  // A two-byte character counts as one, so three of them fit a limit of 3. A four-byte character
  // also counts as one and is kept whole before the mark.
  EXPECT_EQ(shorten_for_message("abc", 3), "abc");
  EXPECT_EQ(shorten_for_message("abcd", 3), "abc\u2026");
  EXPECT_EQ(shorten_for_message("\u00e9\u00e9\u00e9", 3), "\u00e9\u00e9\u00e9");
  EXPECT_EQ(shorten_for_message("\u00e9\u00e9\u00e9\u00e9", 3), "\u00e9\u00e9\u00e9\u2026");
  EXPECT_EQ(shorten_for_message("\U0001F600\U0001F600", 1), "\U0001F600\u2026");
}

}  // namespace ordanex
