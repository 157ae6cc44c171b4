/*
 * Reads and writes the records of learned_rules.json. read_learned_rule passes each field, found
 * by key in an object or by position in an array, to a per-index callback. It then checks the
 * array length and that the required fields are present. The document reader and writer wrap these
 * through the rules_detail helpers.
 */
#include "rules/learned_rules_json.hpp"

#include <array>

#include "base/json_writer.hpp"
#include "rules/store_json.hpp"

namespace ordanex {
namespace {

// The key order is also the position order of the array form. Index 1 is the only optional field.
constexpr std::array<std::string_view, 4> kFields = {"extension", "parentFolder", "categoryId", "hits"};
constexpr std::size_t kParentFolder = 1;

// Moves a parsed value into its field, or returns the parse error and leaves the field as it was.
template <typename T>
JsonStatus store(JsonResult<T> value, T& field) {
  if (!value) return std::unexpected(value.error());
  field = std::move(*value);
  return {};
}

void write_learned_rule(JsonWriter& writer, const LearnedRule& rule) {
  writer.begin_object()
      .key("extension")
      .string(rule.extension)
      .key("parentFolder")
      .optional_string(rule.parent_folder)
      .key("categoryId")
      .string(rule.category_id)
      .key("hits")
      .u64(rule.hits)
      .end_object();
}

}  // namespace

JsonResult<LearnedRule> read_learned_rule(JsonReader& reader) {
  LearnedRule rule;
  auto got = reader.read_record(kFields, "struct LearnedRule", [&](std::size_t index, JsonReader& r) -> JsonStatus {
    switch (index) {
      case 0: return store(r.read_string(), rule.extension);
      case 1: return store(r.read_optional_string(), rule.parent_folder);
      case 2: return store(r.read_string(), rule.category_id);
      case 3: return store(r.read_u32(), rule.hits);
    }
    // Any index other than the four fields is skipped rather than stored.
    return r.skip_value();
  });
  if (!got) return std::unexpected(got.error());
  // Only short arrays are caught here: an array of three fails with a length error. Object records
  // rely on the presence check below.
  if (got->array_form && got->array_length < kFields.size()) {
    return std::unexpected(reader.invalid_length_error(got->array_length, "struct LearnedRule with 4 elements"));
  }
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    // parentFolder may be absent and then stays none. Any other absent field is an error, for
    // example an object without "hits".
    if (i != kParentFolder && !got->present[i]) return std::unexpected(reader.missing_field_error(kFields[i]));
  }
  return rule;
}

JsonResult<std::vector<LearnedRule>> learned_store_from_json(std::string_view text) {
  return rules_detail::read_rules_document<LearnedRule>(text, "struct LearnedStore", read_learned_rule);
}

std::string learned_store_to_json(const std::vector<LearnedRule>& rules) {
  return rules_detail::write_rules_document(rules, write_learned_rule);
}

}  // namespace ordanex
