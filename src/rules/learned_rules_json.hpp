#pragma once
// The JSON form of learned_rules.json.

#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.hpp"
#include "rules/learned_rule.hpp"

namespace ordanex {

// One rule: an object ("extension", "categoryId" and "hits" required,
// "parentFolder" absent means none, unknown keys skipped, a key twice an
// error) or an array of exactly its four values. "hits" must be an integer
// from 0 to 2^32-1.
JsonResult<LearnedRule> read_learned_rule(JsonReader& reader);

// A whole learned_rules.json text: {"rules": [...]} or [[...]]; only white
// space after it.
JsonResult<std::vector<LearnedRule>> learned_store_from_json(std::string_view text);

// The stored form: pretty, {"rules": [...]}, no final newline.
std::string learned_store_to_json(const std::vector<LearnedRule>& rules);

}  // namespace ordanex
