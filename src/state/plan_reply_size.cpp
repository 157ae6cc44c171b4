/*
 * Computes an upper bound on the bytes of a plan's compact JSON, so the reply buffer can be
 * reserved once. Every object member is priced as its quoted key, a colon, its value and a comma.
 * Strings are priced with json_quoted_size, and numbers, floats and booleans at the widest text
 * their type can have. The plan's bound adds its root members, the summary and then every item in
 * turn.
 */
#include "state/plan_reply_size.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.hpp"

namespace ordanex {
namespace {

// The widest texts of the values that are not strings.
constexpr std::size_t kNumber = 20;  // an unsigned 64-bit integer
constexpr std::size_t kFloat = 16;   // the shortest text of a float, or null
constexpr std::size_t kBoolean = 5;  // false
constexpr std::size_t kNull = 4;

// One member of an object: its quoted key, the colon, the value and a comma.
std::size_t member(std::string_view key, std::size_t value) { return key.size() + 3 + value + 1; }

// An absent value costs null's 4 bytes; a present one costs the larger of 4 and its quoted size.
std::size_t optional_text(const OptionalText& text) { return text ? std::max(kNull, json_text_bound(*text)) : kNull; }

// Two brackets, plus each element's quoted size and a comma.
std::size_t text_list(const std::vector<std::string>& texts) {
  std::size_t size = 2;
  for (const std::string& text : texts) size += json_text_bound(text) + 1;
  return size;
}

// Category label, icon and color are priced as empty strings when the item has no category.
std::size_t item_bound(const PlanItem& item) {
  return 2 + member("id", json_text_bound(item.id)) + member("index", kNumber) +
         member("sourcePath", json_text_bound(item.source_path)) + member("fileName", json_text_bound(item.file_name)) +
         member("size", kNumber) + member("sizeLabel", json_text_bound(item.size_label)) +
         member("modified", optional_text(item.modified)) + member("categoryId", json_text_bound(item.category_id)) +
         member("categoryLabel", json_text_bound(item.category ? item.category->label : "")) +
         member("categoryIcon", json_text_bound(item.category ? item.category->icon : "")) +
         member("categoryColor", json_text_bound(item.category ? item.category->color : "")) +
         member("subcategory", optional_text(item.subcategory)) +
         member("destinationPath", json_text_bound(item.destination_path)) +
         member("relativeDestination", json_text_bound(item.relative_destination)) +
         member("detectedType", optional_text(item.detected_type)) + member("confidence", kFloat) +
         member("reasons", text_list(item.reasons.texts())) + member("included", kBoolean) +
         member("warning", optional_text(item.warning)) + member("duplicateOf", optional_text(item.duplicate_of)) +
         member("renamedFileName", optional_text(item.renamed_file_name)) + member("isCloudPlaceholder", kBoolean) +
         member("cloudProvider", optional_text(item.cloud_provider)) + member("isSensitive", kBoolean) +
         member("isArchived", kBoolean) + member("thumbnail", optional_text(item.thumbnail)) + 1;
}

std::size_t summary_bound(const PlanSummary& summary) {
  // Eleven counts with their keys (the longest is "includedItems").
  std::size_t size = 2 + 11 * member("includedItems", kNumber) + member("categories", 2);
  for (const CategorySummary& c : summary.categories) {
    size += 2 + member("id", json_text_bound(c.id)) + member("label", json_text_bound(c.label)) +
            member("icon", json_text_bound(c.icon)) + member("color", json_text_bound(c.color)) +
            member("count", kNumber) + member("bytes", kNumber) + 1;
  }
  return size;
}

}  // namespace

// A direct alias of json_quoted_size, so the bound and the writer agree on what a string costs.
std::size_t json_text_bound(std::string_view utf8) { return json_quoted_size(utf8); }

std::size_t plan_json_bound(const OrganizationPlan& plan) {
  // "operation" and "conflictPolicy" are priced at 16 bytes each. "items" counts only its brackets
  // here, because each item is added by the loop below.
  std::size_t size = 2 + member("id", json_text_bound(plan.id)) +
                     member("createdAt", json_text_bound(plan.created_at)) + member("roots", text_list(plan.roots)) +
                     member("outputRoot", json_text_bound(plan.output_root)) + member("operation", 16) +
                     member("conflictPolicy", 16) +
                     member("items", 2) + member("summary", summary_bound(plan.summary));
  for (const PlanItem& item : plan.items) size += item_bound(item);
  return size;
}

}  // namespace ordanex
