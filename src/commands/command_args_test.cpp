/*
 * Checks the exact refusal texts of decode_value for each argument type and of decode_arguments
 * for a command with one required and one optional argument. Both tests are table-driven: each
 * case pairs a JSON text with the refusal it must get, an empty refusal meaning the value is
 * accepted, and SCOPED_TRACE names the JSON of any failing case.
 */
#include "commands/command_args.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

// The refusal a single value gets for each argument type; "" means accepted.
TEST(CommandArgs, ValuesAreReadOrRefusedWithTheReadersText) {
  struct Case {
    ArgType type;
    std::string json;
    std::string refusal;
  };
  // 18446744073709551615 is 2^64 - 1 and passes as usize; one more no longer fits and is parsed as
  // a floating point, so it is refused as a type, while -1 is refused as a value.
  const std::vector<Case> cases = {
      {ArgType::kText, R"("a b")", ""},
      {ArgType::kText, "null", "invalid type: null, expected a string"},
      {ArgType::kText, "12", "invalid type: integer `12`, expected a string"},
      {ArgType::kText, R"(["x"])", "invalid type: sequence, expected a string"},
      {ArgType::kBool, "false", ""},
      {ArgType::kBool, R"("true")", R"(invalid type: string "true", expected a boolean)"},
      {ArgType::kBool, "1", "invalid type: integer `1`, expected a boolean"},
      {ArgType::kUsize, "0", ""},
      {ArgType::kUsize, "18446744073709551615", ""},
      {ArgType::kUsize, "18446744073709551616",
       "invalid type: floating point `18446744073709552000.0`, expected usize"},
      {ArgType::kUsize, "2.0", "invalid type: floating point `2.0`, expected usize"},
      {ArgType::kUsize, "2.5", "invalid type: floating point `2.5`, expected usize"},
      {ArgType::kUsize, "-1", "invalid value: integer `-1`, expected usize"},
      {ArgType::kUsize, "1e3", "invalid type: floating point `1000.0`, expected usize"},
      {ArgType::kUsize, R"("10")", R"(invalid type: string "10", expected usize)"},
      {ArgType::kUsize, "null", "invalid type: null, expected usize"},
      {ArgType::kU64, "-5", "invalid value: integer `-5`, expected u64"},
      {ArgType::kOptionalUsize, "null", ""},
      {ArgType::kOptionalUsize, "7", ""},
      {ArgType::kOptionalUsize, R"("10")", R"(invalid type: string "10", expected usize)"},
      {ArgType::kOptionalBool, "null", ""},
      {ArgType::kOptionalBool, "true", ""},
      {ArgType::kOptionalBool, "1", "invalid type: integer `1`, expected a boolean"},
      {ArgType::kOptionalText, "null", ""},
      {ArgType::kOptionalText, R"("5f0c")", ""},
      {ArgType::kOptionalText, "5", "invalid type: integer `5`, expected a string"},
      {ArgType::kOptionalTextList, "null", ""},
      {ArgType::kOptionalTextList, R"(["/a"])", ""},
      {ArgType::kOptionalTextList, R"("/a")", R"(invalid type: string "/a", expected a sequence)"},
      {ArgType::kTextList, "[]", ""},
      {ArgType::kTextList, R"(["a", ""])", ""},
      {ArgType::kTextList, R"("/home")", R"(invalid type: string "/home", expected a sequence)"},
      {ArgType::kTextList, R"(["a", 1])", "invalid type: integer `1`, expected a string"},
      {ArgType::kTextList, R"({"0": "a"})", "invalid type: map, expected a sequence"},
      {ArgType::kUsizeList, "[0, 3]", ""},
      {ArgType::kUsizeList, "[0, -1]", "invalid value: integer `-1`, expected usize"},
      {ArgType::kUsizeList, "[2.5]", "invalid type: floating point `2.5`, expected usize"},
      {ArgType::kCustomRule,
       R"({"id":"","name":"n","enabled":true,"matchKind":"extensionIs","pattern":"x","categoryId":"code","sensitive":false,"priority":1})",
       ""},
      {ArgType::kCustomRule, R"({"id":""})", "missing field `name`"},
      {ArgType::kCustomRule,
       R"({"id":"","name":"n","enabled":true,"matchKind":"regex","pattern":"x","categoryId":"code","sensitive":false,"priority":1})",
       "unknown variant `regex`, expected one of `filenameContains`, `extensionIs`, `pathContains`, `contentContains`"},
      {ArgType::kSettings, R"("x")", R"(invalid type: string "x", expected struct AppSettings)"},
  };
  // Every JSON text here must parse, so each refusal comes from decode_value and not from the
  // parser.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto value = parse_argument_value(c.json);
    ASSERT_TRUE(value.has_value());
    auto decoded = decode_value(c.type, *value);
    // On an unexpected refusal, the refusal text is printed with the failed check.
    if (c.refusal.empty()) {
      EXPECT_TRUE(decoded.has_value()) << decoded.error();
    } else {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error(), c.refusal);
    }
  }
}

TEST(CommandArgs, ArgumentsAreReadInOrderAndTheFirstRefusalNamesItsKey) {
  // query is required text; limit may be absent or null.
  constexpr std::array specs{ArgSpec{"query", ArgType::kText}, ArgSpec{"limit", ArgType::kOptionalUsize}};
  struct Case {
    std::string json;
    std::string refusal;
  };
  // Extra keys are ignored; "Query" differs in case and so counts as missing; an array has no
  // keys; truncated text gives the parser's message with its position, reported under the first
  // key, query.
  const std::vector<Case> cases = {
      {R"({"query":"a"})", ""},
      {R"({"query":"a","limit":null,"extra":[1,2]})", ""},
      {R"({"limit":"10"})",
       "invalid args `query` for command `search_file_history`: command search_file_history "
       "missing required key query"},
      {R"({"query":"a","limit":"10"})",
       R"(invalid args `limit` for command `search_file_history`: invalid type: string "10", expected usize)"},
      {R"({"Query":"a"})",
       "invalid args `query` for command `search_file_history`: command search_file_history "
       "missing required key query"},
      {R"([1,2])",
       "invalid args `query` for command `search_file_history`: command search_file_history missing "
       "required key query"},
      {R"({"query":)",
       "invalid args `query` for command `search_file_history`: EOF while parsing a value at line 1 "
       "column 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto args = decode_arguments("search_file_history", specs, CallArguments::from_json(c.json));
    if (c.refusal.empty()) {
      EXPECT_TRUE(args.has_value()) << args.error();
    } else {
      ASSERT_FALSE(args.has_value());
      EXPECT_EQ(args.error(), c.refusal);
    }
  }
  // A byte payload is refused under the first key before any lookup.
  auto bytes = decode_arguments("search_file_history", specs, CallArguments::bytes_payload());
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error(),
            "invalid args `query` for command `search_file_history`: command search_file_history expected a value "
            "for key query but the IPC call used a bytes payload");
  // A command without arguments never looks at the payload.
  EXPECT_TRUE(decode_arguments("get_settings", {}, CallArguments::bytes_payload()).has_value());
  // "[[[" cannot be parsed, yet a command with no specs never reads it and is accepted.
  EXPECT_TRUE(decode_arguments("get_settings", {}, CallArguments::from_json("[[[")).has_value());
}

}  // namespace
}  // namespace ordanex
