/*
 * Checks how the settings record is read from a parsed argument value: the parser's key order and
 * number kinds, the exact refusal texts for each field type and enumeration shape, the values
 * absent fields take, and the length rule of the array form. Most cases start from the defaults,
 * written and parsed back into an object. set_member then changes, adds or removes a few members
 * before settings_from_value runs. outcome reduces each result to "ok" or its refusal text, so
 * table-driven cases compare plain strings.
 */
#include "settings/settings_argument.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_fields.hpp"
#include "settings/settings_json.hpp"

namespace ordanex {
namespace {

// On a parse failure this returns a default-constructed value, so the test goes on and fails later
// at its own check. The message, and with it value.error(), is only evaluated when the expectation
// fails.
ArgumentValue parse(std::string_view json) {
  auto value = parse_argument_value(json);
  EXPECT_TRUE(value.has_value()) << json << ": " << value.error().text();
  return value.value_or(ArgumentValue{});
}

// The defaults as the page would send them: an object with all 50 members.
ArgumentValue defaults_value() {
  // Going through the writer and then the parser gives the object exactly as the page's text
  // would, with keys in byte order, which set_member's binary search relies on.
  std::string json;
  serialize_settings(default_settings(), JsonWriter::Style::kCompact, json);
  return parse(json);
}

// Sets member `key` of an object to the JSON `raw`, or removes it (nullopt),
// keeping the keys in byte order.
void set_member(ArgumentValue& object, std::string_view key, std::optional<std::string_view> raw) {
  // keys and elements are parallel vectors, so the lower_bound position of the key is also the
  // index of its value. This holds only while the keys stay sorted.
  const auto at = std::lower_bound(object.keys.begin(), object.keys.end(), key);
  const auto index = at - object.keys.begin();
  const bool exists = at != object.keys.end() && *at == key;
  // Removing a key that is not there leaves the object unchanged.
  if (!raw) {
    if (exists) {
      object.keys.erase(at);
      object.elements.erase(object.elements.begin() + index);
    }
    return;
  }
  if (exists) {
    object.elements[index] = parse(*raw);
  } else {
    // Inserting at the lower_bound position keeps the keys in byte order, as the parser would have
    // left them.
    object.keys.insert(at, std::string(key));
    object.elements.insert(object.elements.begin() + index, parse(*raw));
  }
}

struct Member {
  std::string_view key;
  std::optional<std::string_view> raw;  // nullopt: take the member out
};

// Each member acts on the result of the ones before it, so a key given twice takes its last entry,
// and a nullopt after a value removes the key again.
ArgumentValue defaults_with(std::initializer_list<Member> members) {
  ArgumentValue object = defaults_value();
  for (const Member& m : members) set_member(object, m.key, m.raw);
  return object;
}

// The defaults' field values as an array of `n` elements (null beyond 50).
ArgumentValue defaults_array(std::size_t n) {
  const ArgumentValue object = defaults_value();
  ArgumentValue array;
  array.kind = ArgumentValue::Kind::kArray;
  for (std::size_t i = 0; i < n; ++i) {
    // Elements past the 50 fields only serve the length checks, where any array longer than 50
    // draws the "fewer elements" refusal.
    if (i >= settings_fields::kFieldCount) {
      array.elements.emplace_back();
      continue;
    }
    // Elements follow record order (kKeys), not the object's byte order. The defaults object
    // carries all 50 keys, so find never reaches the end here.
    const auto at = std::find(object.keys.begin(), object.keys.end(), settings_fields::kKeys[i]);
    array.elements.push_back(object.elements[at - object.keys.begin()]);
  }
  return array;
}

// Reducing a result to "ok" or its refusal lets each case state its expectation as one string.
std::string outcome(const ValueResult<AppSettings>& read) { return read ? "ok" : read.error(); }

// Worked case: by byte value "B" (0x42) < "a" (0x61) < "b" < the two-byte UTF-8 é (0xC3 0xA9). The
// second "a" replaces the first, so index 1 holds 5, not 2.
TEST(ArgumentValue, OrdersObjectMembersByBytesAndKeepsTheLastOfARepeatedKey) {
  const ArgumentValue v = parse(R"({"b":1,"a":2,"B":3,"\u00e9":4,"a":5})");
  EXPECT_EQ(v.keys, (std::vector<std::string>{"B", "a", "b", "\u00e9"}));
  ASSERT_EQ(v.elements.size(), 4u);
  EXPECT_EQ(v.elements[1].unsigned_value, 5u);
}

TEST(ArgumentValue, SortsNumbersIntoTheirThreeKinds) {
  struct Case {
    const char* json;
    ArgumentValue::Kind kind;
    const char* described;
  };
  using K = ArgumentValue::Kind;
  // Integers up to 2^64-1 are unsigned, and those down to -2^63 are negative. One step beyond
  // either range, or any fraction or exponent, makes a double, which is described with a
  // fractional part even when it is integral.
  const Case kCases[] = {
      {"0", K::kUnsigned, "integer `0`"},
      {"18446744073709551615", K::kUnsigned, "integer `18446744073709551615`"},
      {"-1", K::kNegative, "integer `-1`"},
      {"-9223372036854775808", K::kNegative, "integer `-9223372036854775808`"},
      {"18446744073709551616", K::kDouble, "floating point `18446744073709552000.0`"},
      {"-9223372036854775809", K::kDouble, "floating point `-9223372036854776000.0`"},
      {"8.0", K::kDouble, "floating point `8.0`"},
      {"1e3", K::kDouble, "floating point `1000.0`"},
  };
  for (const Case& c : kCases) {
    const ArgumentValue v = parse(c.json);
    EXPECT_EQ(v.kind, c.kind) << c.json;
    EXPECT_EQ(describe_argument_value(v), c.described) << c.json;
  }
}

TEST(ArgumentValue, RefusesTextThatIsNotOneDocument) {
  // Columns come from the JSON reader: the stray x in "{} x" is reported at column 4, and empty
  // text fails at column 0.
  EXPECT_EQ(outcome(settings_from_argument_json("{} x")), "trailing characters at line 1 column 4");
  EXPECT_EQ(outcome(settings_from_argument_json("")), "EOF while parsing a value at line 1 column 0");
}

TEST(SettingsFromValue, ReadsTheDefaultsInBothForms) {
  // The array form must list the fields in record order to give the same record as the object
  // form.
  EXPECT_EQ(settings_from_value(defaults_value()), default_settings());
  EXPECT_EQ(settings_from_value(defaults_array(50)), default_settings());
}

TEST(SettingsFromValue, RefusesWithTheTextsOfEachFieldType) {
  struct Case {
    const char* name;
    std::vector<Member> members;
    const char* expected;
  };
  // Each case changes only its listed members over the defaults, so every other field stays valid
  // and any refusal comes from a changed one. In the last case maxDepth is missing and theme is
  // refused. Required fields are checked only after all members are read, so the refusal for theme
  // is the one reported.
  const Case kCases[] = {
      {"u64 takes 0", {{"maxDepth", "0"}}, "ok"},
      {"u64 refuses a negative integer", {{"maxDepth", "-1"}}, "invalid value: integer `-1`, expected u64"},
      {"u64 refuses 8.0", {{"maxDepth", "8.0"}}, "invalid type: floating point `8.0`, expected u64"},
      {"u64 refuses 1e3", {{"minFileSize", "1e3"}}, "invalid type: floating point `1000.0`, expected u64"},
      {"u64 refuses an integer beyond 64 bits",
       {{"maxDepth", "18446744073709551616"}},
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"u64 refuses a string", {{"maxDepth", R"("8")"}}, R"(invalid type: string "8", expected u64)"},
      {"u32 takes its largest value", {{"archiveOlderThanDays", "4294967295"}}, "ok"},
      {"u32 refuses 2^32",
       {{"archiveOlderThanDays", "4294967296"}},
       "invalid value: integer `4294967296`, expected u32"},
      {"u32 refuses a negative integer", {{"archiveOlderThanDays", "-3"}}, "invalid value: integer `-3`, expected u32"},
      {"u32 refuses a double", {{"archiveOlderThanDays", "1.5"}}, "invalid type: floating point `1.5`, expected u32"},
      {"f32 refuses a string", {{"watchMinConfidence", R"("0.5")"}}, R"(invalid type: string "0.5", expected f32)"},
      {"boolean refuses null", {{"includeHidden", "null"}}, "invalid type: null, expected a boolean"},
      {"boolean refuses 1", {{"watchEnabled", "1"}}, "invalid type: integer `1`, expected a boolean"},
      {"text refuses null although absent is fine", {{"theme", "null"}}, "invalid type: null, expected a string"},
      {"optional text refuses false", {{"watchFolder", "false"}}, "invalid type: boolean `false`, expected a string"},
      {"list refuses null", {{"excludedDirs", "null"}}, "invalid type: null, expected a sequence"},
      {"list refuses an object", {{"skipExtensions", "{}"}}, "invalid type: map, expected a sequence"},
      {"list refuses a non-string element",
       {{"skipFilenamePatterns", R"(["a",1])"}},
       "invalid type: integer `1`, expected a string"},
      {"a key that is no field is ignored", {{"extra", R"({"x":[1,null,{}]})"}}, "ok"},
      {"a key differing in case is no field",
       {{"maxDepth", std::nullopt}, {"MaxDepth", "8"}},
       "missing field `maxDepth`"},
      {"the first absent required field is named",
       {{"logLevel", std::nullopt}, {"includeHidden", std::nullopt}},
       "missing field `includeHidden`"},
      // Members are visited in byte order, not in the order they were written
      // nor in record order: "maxDepth" < "theme", "activePresetId" <
      // "conflictPolicy", "excludedDirs" < "watchEnabled".
      {"byte order: maxDepth before theme",
       {{"theme", "null"}, {"maxDepth", "-1"}},
       "invalid value: integer `-1`, expected u64"},
      {"byte order: activePresetId before conflictPolicy",
       {{"conflictPolicy", R"("x")"}, {"activePresetId", "5"}},
       "invalid type: integer `5`, expected a string"},
      {"byte order: upper-case keys come first",
       {{"excludedDirs", "null"}, {"Zeta", "1"}, {"watchEnabled", "1"}},
       "invalid type: null, expected a sequence"},
      {"a refused value wins over a missing field",
       {{"maxDepth", std::nullopt}, {"theme", "5"}},
       "invalid type: integer `5`, expected a string"},
  };
  // A fresh object per case keeps one case's changes out of the next, and c.name labels a failing
  // case.
  for (const Case& c : kCases) {
    ArgumentValue object = defaults_value();
    for (const Member& m : c.members) set_member(object, m.key, m.raw);
    EXPECT_EQ(outcome(settings_from_value(object)), c.expected) << c.name;
  }
}

TEST(SettingsFromValue, ConvertsEveryNumberToTheNearestFloat) {
  struct Case {
    const char* raw;
    float expected;
  };
  // 1e-50 is below the smallest float and becomes 0.0f. "-2" has the negative integer kind and is
  // still taken, so the float field accepts every number kind.
  const Case kCases[] = {{"1", 1.0f}, {"0.1", 0.1f}, {"-2", -2.0f}, {"0.75", 0.75f}, {"1e-50", 0.0f}};
  for (const Case& c : kCases) {
    auto read = settings_from_value(defaults_with({{"watchMinConfidence", c.raw}}));
    ASSERT_TRUE(read) << c.raw;
    EXPECT_EQ(read->watch_min_confidence, c.expected) << c.raw;
  }
}

TEST(SettingsFromValue, ReadsEnumerationsInTheirTwoShapes) {
  struct Case {
    const char* name;
    const char* key;
    const char* raw;
    const char* expected;
  };
  const Case kCases[] = {
      {"a name", "operation", R"("copy")", "ok"},
      {"a name as the single key with null", "operation", R"({"copy":null})", "ok"},
      {"names match case", "operation", R"("Copy")", "unknown variant `Copy`, expected `move` or `copy`"},
      {"an unknown key", "operation", R"({"Copy":null})", "unknown variant `Copy`, expected `move` or `copy`"},
      {"an unknown key with content", "operation", R"({"Copy":1})",
       "unknown variant `Copy`, expected `move` or `copy`"},
      {"three names", "dateGrouping", R"("month")",
       "unknown variant `month`, expected one of `none`, `year`, `yearMonth`"},
      {"four names", "duplicatePolicy", R"("keepAll")",
       "unknown variant `keepAll`, expected one of `keepFirst`, `keepNewest`, `keepLargest`, `excludeAll`"},
      {"a name carries no content", "operation", R"({"copy":1})", "invalid type: integer `1`, expected unit"},
      {"a name carries no list", "outputMode", R"({"custom":[]})", "invalid type: sequence, expected unit"},
      {"an empty object", "operation", "{}", "invalid value: map, expected map with a single key"},
      {"two members", "operation", R"({"move":null,"copy":null})",
       "invalid value: map, expected map with a single key"},
      {"null", "conflictPolicy", "null", "invalid type: null, expected string or map"},
      {"a boolean", "duplicateHashMode", "true", "invalid type: boolean `true`, expected string or map"},
      {"a number", "outputMode", "1", "invalid type: integer `1`, expected string or map"},
      {"an array", "operation", R"(["copy"])", "invalid type: sequence, expected string or map"},
  };
  for (const Case& c : kCases) {
    auto read = settings_from_value(defaults_with({{c.key, c.raw}}));
    EXPECT_EQ(outcome(read), c.expected) << c.name;
  }
  // Beyond "ok", the single-key object shape must give the named value itself.
  auto copy = settings_from_value(defaults_with({{"operation", R"({"copy":null})"}}));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->operation, FileOperation::kCopy);
  // Each reader stands for its own enumeration.
  EXPECT_EQ(date_grouping_from_value(parse(R"("yearMonth")")), DateGrouping::kYearMonth);
  EXPECT_EQ(conflict_policy_from_value(parse(R"("overwrite")")), ConflictPolicy::kOverwrite);
  EXPECT_EQ(file_operation_from_value(parse(R"("move")")), FileOperation::kMove);
  EXPECT_EQ(output_mode_from_value(parse(R"({"custom":null})")), OutputMode::kCustom);
  EXPECT_EQ(duplicate_hash_mode_from_value(parse(R"("full")")), DuplicateHashMode::kFull);
  EXPECT_EQ(duplicate_policy_from_value(parse(R"("excludeAll")")), DuplicatePolicy::kExcludeAll);
}

TEST(SettingsFromValue, GivesAbsentFieldsTheirAbsentValues) {
  ArgumentValue object = defaults_value();
  // Removes every key from index 19, the first after the last required field, to the end of the
  // table.
  for (std::size_t i = settings_fields::kMinArrayLength; i < settings_fields::kFieldCount; ++i) {
    set_member(object, settings_fields::kKeys[i], std::nullopt);
  }
  // customOutputDir is optional too. The 19-element array still carries its default value and
  // gives the same record, so its default equals its absent value.
  set_member(object, "customOutputDir", std::nullopt);
  AppSettings expected = default_settings();
  // These two fields take absent values that differ from their defaults.
  expected.skip_filename_patterns.clear();
  expected.archive_older_than_days = 0;
  EXPECT_EQ(settings_from_value(object), expected);
  EXPECT_EQ(settings_from_value(defaults_array(19)), expected);
}

TEST(SettingsFromValue, ChecksTheLengthOfTheArrayForm) {
  // Every length below 19 gets the same "with 50 elements" text, although 19 elements would be
  // enough.
  EXPECT_EQ(outcome(settings_from_value(defaults_array(18))),
            "invalid length 18, expected struct AppSettings with 50 elements");
  EXPECT_EQ(outcome(settings_from_value(defaults_array(0))),
            "invalid length 0, expected struct AppSettings with 50 elements");
  EXPECT_EQ(outcome(settings_from_value(defaults_array(51))), "invalid length 51, expected fewer elements in array");
  // The elements are read before the length is judged.
  ArgumentValue short_and_bad = defaults_array(3);
  short_and_bad.elements[1] = parse("null");
  EXPECT_EQ(outcome(settings_from_value(short_and_bad)), "invalid type: null, expected a boolean");
  // Element 49 is activePresetId; it is read and refused before the length of 60 is judged.
  ArgumentValue long_and_bad = defaults_array(60);
  long_and_bad.elements[49] = parse("1");
  EXPECT_EQ(outcome(settings_from_value(long_and_bad)), "invalid type: integer `1`, expected a string");
}

TEST(SettingsFromValue, RefusesValuesThatAreNoRecord) {
  EXPECT_EQ(outcome(settings_from_value(parse("null"))), "invalid type: null, expected struct AppSettings");
  EXPECT_EQ(outcome(settings_from_value(parse(R"("x")"))), R"(invalid type: string "x", expected struct AppSettings)");
  // An empty object has no field member, so the first required field in record order, maxDepth, is
  // named.
  EXPECT_EQ(outcome(settings_from_value(parse("{}"))), "missing field `maxDepth`");
}

}  // namespace
}  // namespace ordanex
