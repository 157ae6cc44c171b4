#pragma once
// The JSON form of user rules: custom_rules.json and the rule a command
// receives or replies.

#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "rules/custom_rule.hpp"

namespace ordanex {

// Reads one rule: an object (keys exact, any order, unknown keys skipped, a
// key twice an error; every key required but "subcategory") or an array of
// exactly its nine values in field order. "priority" must be an integer
// within 32 bits; "matchKind" one of the four names, or {"name": null}.
// Fails with the reader's error; the reader is then unusable.
JsonResult<CustomRule> read_custom_rule(JsonReader& reader);

// A whole custom_rules.json text: {"rules": [...]} (other keys skipped) or
// [[...]]; only white space after it. Gives the rules in file order.
JsonResult<std::vector<CustomRule>> rule_store_from_json(std::string_view text);

// Writes one rule with its nine keys in field order, subcategory null when
// absent. Never fails.
void write_custom_rule(JsonWriter& writer, const CustomRule& rule);

// The stored form of the list: pretty, {"rules": [...]}, no final newline.
std::string rule_store_to_json(const std::vector<CustomRule>& rules);

// The compact forms replied to the page: one rule, or the array of rules.
std::string custom_rule_reply(const CustomRule& rule);
std::string custom_rules_reply(const std::vector<CustomRule>& rules);

}  // namespace ordanex
