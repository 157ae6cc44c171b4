/*
 * Reads and writes user rules as JSON. Reading goes through JsonReader::read_record, which calls
 * back with the position of each recognised key in kFields, or with the position of each element
 * in the array form. A switch stores each value into its member, then the length of the array form
 * and the presence of every required field are checked. Writing emits the nine keys in the same
 * order, and the file form and the reply forms differ only in the writer and the wrapping.
 */
#include "rules/custom_rules_json.hpp"

#include <array>
#include <limits>

#include "rules/store_json.hpp"

namespace ordanex {
namespace {

// Ordered like the MatchKind numbering: match_kind_name indexes this array by the enum value, and
// read_enum's index is cast back to MatchKind.
constexpr std::array<std::string_view, 4> kMatchKindNames = {"filenameContains", "extensionIs", "pathContains",
                                                             "contentContains"};
// Positions here are the switch's case numbers in read_custom_rule and the element positions of
// the array form.
constexpr std::array<std::string_view, 9> kFields = {"id",         "name",        "enabled",   "matchKind", "pattern",
                                                     "categoryId", "subcategory", "sensitive", "priority"};
// Subcategory is the only field that an object may leave out.
constexpr std::size_t kSubcategory = 6;

// Reads the value as 64 bits and then range-checks it: 2147483647 passes, 2147483648 fails with an
// error naming the value and "i32".
JsonResult<std::int32_t> read_i32(JsonReader& r) {
  auto wide = r.read_i64("i32");
  if (!wide) return std::unexpected(wide.error());
  if (*wide < std::numeric_limits<std::int32_t>::min() || *wide > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(r.invalid_value(JsonReader::describe_integer(std::to_string(*wide)), "i32"));
  }
  return static_cast<std::int32_t>(*wide);
}

template <typename T>
JsonStatus store(JsonResult<T> value, T& field) {
  if (!value) return std::unexpected(value.error());
  field = std::move(*value);
  return {};
}

}  // namespace

std::string_view match_kind_name(MatchKind kind) { return kMatchKindNames[static_cast<std::size_t>(kind)]; }

JsonResult<CustomRule> read_custom_rule(JsonReader& reader) {
  CustomRule rule;
  auto got = reader.read_record(kFields, "struct CustomRule", [&](std::size_t index, JsonReader& r) -> JsonStatus {
    switch (index) {
      case 0: return store(r.read_string(), rule.id);
      case 1: return store(r.read_string(), rule.name);
      case 2: return store(r.read_bool(), rule.enabled);
      case 3: {
        auto kind = r.read_enum(kMatchKindNames);
        if (!kind) return std::unexpected(kind.error());
        rule.match_kind = static_cast<MatchKind>(*kind);
        return {};
      }
      case 4: return store(r.read_string(), rule.pattern);
      case 5: return store(r.read_string(), rule.category_id);
      case 6: return store(r.read_optional_string(), rule.subcategory);
      case 7: return store(r.read_bool(), rule.sensitive);
      case 8: return store(read_i32(r), rule.priority);
    }
    // Reached for any position outside 0–8; the value is consumed so that the reader stays in
    // step.
    return r.skip_value();
  });
  if (!got) return std::unexpected(got.error());
  // An array of eight elements gives length 8 < 9 and a length error here, before the
  // missing-field check could name priority.
  if (got->array_form && got->array_length < kFields.size()) {
    return std::unexpected(reader.invalid_length_error(got->array_length, "struct CustomRule with 9 elements"));
  }
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    // In object form an absent subcategory keeps its nullopt default; every other absent key is
    // reported under its own name.
    if (i != kSubcategory && !got->present[i]) return std::unexpected(reader.missing_field_error(kFields[i]));
  }
  return rule;
}

JsonResult<std::vector<CustomRule>> rule_store_from_json(std::string_view text) {
  return rules_detail::read_rules_document<CustomRule>(text, "struct RuleStore", read_custom_rule);
}

void write_custom_rule(JsonWriter& writer, const CustomRule& rule) {
  writer.begin_object()
      .key("id")
      .string(rule.id)
      .key("name")
      .string(rule.name)
      .key("enabled")
      .boolean(rule.enabled)
      .key("matchKind")
      .string(match_kind_name(rule.match_kind))
      .key("pattern")
      .string(rule.pattern)
      .key("categoryId")
      .string(rule.category_id)
      .key("subcategory")
      .optional_string(rule.subcategory)
      .key("sensitive")
      .boolean(rule.sensitive)
      .key("priority")
      .i64(rule.priority)
      .end_object();
}

std::string rule_store_to_json(const std::vector<CustomRule>& rules) {
  return rules_detail::write_rules_document(rules, write_custom_rule);
}

// Uses a compact JsonWriter, unlike the pretty stored form that write_rules_document produces.
std::string custom_rule_reply(const CustomRule& rule) {
  std::string out;
  JsonWriter writer(out);
  write_custom_rule(writer, rule);
  return out;
}

std::string custom_rules_reply(const std::vector<CustomRule>& rules) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_array();
  for (const CustomRule& rule : rules) write_custom_rule(writer, rule);
  writer.end_array();
  return out;
}

}  // namespace ordanex
