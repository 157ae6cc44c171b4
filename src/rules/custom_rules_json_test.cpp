/*
 * Checks the JSON form of user rules from both sides. The writer tests compare the pretty stored
 * text and the compact replies with literal expected output. A round-trip test reads back what the
 * writer produced for each match kind. A table of documents, each marked as accepted or rejected,
 * probes the reader's rules: the object and array forms, optional and unknown keys, duplicate
 * keys, integer range, case of the names, and text outside the document.
 */
#include "rules/custom_rules_json.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

// The pattern has a space at each end and the priority is negative, so the tests show both kept
// exactly as given.
CustomRule invoice_rule() {
  return CustomRule{.id = "0b8f6c1e-2a3d-4c5e-8f90-123456789abc",
                    .name = "Invoices",
                    .enabled = true,
                    .match_kind = MatchKind::kPathContains,
                    .pattern = " invoice ",
                    .category_id = "documents",
                    .subcategory = std::nullopt,
                    .sensitive = false,
                    .priority = -5};
}

TEST(RuleStoreJson, WritesTheStoredFormExactly) {
  // The second rule exercises escaping: quotes become \", while Ω and '/' are written as they are.
  // Its priority is the largest int32 value, and subcategory is set, so one rule shows the string
  // form and the other shows null.
  CustomRule second = invoice_rule();
  second.id = "x";
  second.name = "Ω \"quoted\"/";
  second.match_kind = MatchKind::kContentContains;
  second.subcategory = "Bills";
  second.sensitive = true;
  second.priority = 2147483647;
  EXPECT_EQ(rule_store_to_json({invoice_rule(), second}),
            "{\n"
            "  \"rules\": [\n"
            "    {\n"
            "      \"id\": \"0b8f6c1e-2a3d-4c5e-8f90-123456789abc\",\n"
            "      \"name\": \"Invoices\",\n"
            "      \"enabled\": true,\n"
            "      \"matchKind\": \"pathContains\",\n"
            "      \"pattern\": \" invoice \",\n"
            "      \"categoryId\": \"documents\",\n"
            "      \"subcategory\": null,\n"
            "      \"sensitive\": false,\n"
            "      \"priority\": -5\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"x\",\n"
            "      \"name\": \"Ω \\\"quoted\\\"/\",\n"
            "      \"enabled\": true,\n"
            "      \"matchKind\": \"contentContains\",\n"
            "      \"pattern\": \" invoice \",\n"
            "      \"categoryId\": \"documents\",\n"
            "      \"subcategory\": \"Bills\",\n"
            "      \"sensitive\": true,\n"
            "      \"priority\": 2147483647\n"
            "    }\n"
            "  ]\n"
            "}");
  // An empty list keeps "[]" on the rules line, and neither text ends with a newline.
  EXPECT_EQ(rule_store_to_json({}), "{\n  \"rules\": []\n}");
}

TEST(RuleStoreJson, ReadsBackWhatItWrites) {
  CustomRule rule = invoice_rule();
  rule.subcategory = "Bills";
  // Each match kind must survive a write and a read, and the two rules must come back in file
  // order, one with a subcategory and one without.
  for (MatchKind kind :
       {MatchKind::kFilenameContains, MatchKind::kExtensionIs, MatchKind::kPathContains, MatchKind::kContentContains}) {
    rule.match_kind = kind;
    auto read = rule_store_from_json(rule_store_to_json({rule, invoice_rule()}));
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(*read, (std::vector<CustomRule>{rule, invoice_rule()}));
  }
}

// A compact rule carrying all nine keys; wrap puts it inside a store document.
constexpr const char* kRule =
    R"({"id":"a","name":"n","enabled":true,"matchKind":"extensionIs","pattern":"pdf","categoryId":"pdf",)"
    R"("subcategory":null,"sensitive":false,"priority":1})";

// rules is compared only for cases expected to succeed.
struct ReadCase {
  const char* name;
  std::string text;
  bool ok;
  std::size_t rules = 0;
};

std::string wrap(std::string rules) { return R"({"rules":[)" + rules + "]}"; }

TEST(RuleStoreJson, ReaderTable) {
  // Accepted cases include int32's minimum priority, an enum written as {"name": null} and a
  // missing subcategory. Rejected cases include one past either end of the int32 range, the
  // integral values 1.0 and 1e2, a match-kind name in a different case, and arrays of eight or ten
  // elements. A store that is an array must hold exactly one element.
  const ReadCase cases[] = {
      {"one rule", wrap(kRule), true, 1},
      {"empty list", R"({"rules":[]})", true, 0},
      {"store as an array", "[[" + std::string(kRule) + "]]", true, 1},
      {"other keys beside rules", R"({"version":3,"rules":[]})", true, 0},
      {"rule as an array of nine", wrap(R"(["a","n",true,"filenameContains","x","images",null,false,-2147483648])"),
       true, 1},
      {"enum as an object",
       wrap(R"({"id":"a","name":"n","enabled":true,"matchKind":{"pathContains":null},)"
            R"("pattern":"p","categoryId":"c","sensitive":false,"priority":0})"),
       true, 1},
      {"subcategory missing",
       wrap(R"({"id":"a","name":"n","enabled":true,"matchKind":"pathContains",)"
            R"("pattern":"p","categoryId":"c","sensitive":false,"priority":0})"),
       true, 1},
      {"unknown key inside a rule",
       wrap(R"({"extra":[1,2],"id":"a","name":"n","enabled":true,)"
            R"("matchKind":"pathContains","pattern":"p","categoryId":"c",)"
            R"("sensitive":false,"priority":0})"),
       true, 1},
      {"white space after the document", wrap(kRule) + " \n\t", true, 1},
      {"no rules key", R"({"other":[]})", false},
      {"rules twice", R"({"rules":[],"rules":[]})", false},
      {"store array with two elements", R"([[],[]])", false},
      {"store empty array", R"([])", false},
      {"priority missing",
       wrap(R"({"id":"a","name":"n","enabled":true,"matchKind":"pathContains",)"
            R"("pattern":"p","categoryId":"c","sensitive":false})"),
       false},
      {"priority above 32 bits", wrap(R"(["a","n",true,"filenameContains","x","images",null,false,2147483648])"),
       false},
      {"priority below 32 bits", wrap(R"(["a","n",true,"filenameContains","x","images",null,false,-2147483649])"),
       false},
      {"priority with a fraction", wrap(R"(["a","n",true,"filenameContains","x","images",null,false,1.0])"), false},
      {"priority with an exponent", wrap(R"(["a","n",true,"filenameContains","x","images",null,false,1e2])"), false},
      {"array of eight", wrap(R"(["a","n",true,"filenameContains","x","images",null,false])"), false},
      {"array of ten", wrap(R"(["a","n",true,"filenameContains","x","images",null,false,1,1])"), false},
      {"match kind in another case", wrap(R"(["a","n",true,"FilenameContains","x","images",null,false,1])"), false},
      {"enabled as a string", wrap(R"(["a","n","true","filenameContains","x","images",null,false,1])"), false},
      {"id as a number", wrap(R"([1,"n",true,"filenameContains","x","images",null,false,1])"), false},
      {"a key twice",
       wrap(R"({"id":"a","id":"b","name":"n","enabled":true,"matchKind":"pathContains",)"
            R"("pattern":"p","categoryId":"c","sensitive":false,"priority":0})"),
       false},
      {"trailing characters", wrap(kRule) + "x", false},
      {"two documents", wrap(kRule) + wrap(kRule), false},
      {"empty text", "", false},
      {"byte order mark", "\xEF\xBB\xBF" + wrap(kRule), false},
  };
  for (const ReadCase& c : cases) {
    auto read = rule_store_from_json(c.text);
    EXPECT_EQ(read.has_value(), c.ok) << c.name;
    // The count is checked only when the read succeeded as expected, so an unexpected success does
    // not also report a wrong count.
    if (read && c.ok) {
      EXPECT_EQ(read->size(), c.rules) << c.name;
    }
  }
}

TEST(RuleStoreJson, ReplyIsCompact) {
  // An empty list replies "[]", and a single rule replies without spaces or line breaks, with its
  // subcategory as null.
  EXPECT_EQ(custom_rules_reply({}), "[]");
  EXPECT_EQ(custom_rule_reply(invoice_rule()),
            R"({"id":"0b8f6c1e-2a3d-4c5e-8f90-123456789abc","name":"Invoices","enabled":true,)"
            R"("matchKind":"pathContains","pattern":" invoice ","categoryId":"documents","subcategory":null,)"
            R"("sensitive":false,"priority":-5})");
}

}  // namespace
}  // namespace ordanex
