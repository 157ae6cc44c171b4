/*
 * Turns an organization plan into JSON by streaming it through a JsonWriter instead of building a
 * tree first. serialize_plan writes the top-level object, passes each plan item to write_item and
 * the summary to write_summary, which writes one object per category summary. Each helper writes a
 * whole object from begin_object to end_object into the shared writer, so keys come out in exactly
 * the order of the calls. serialize_plan_field nests the plan under a "plan" key in an object the
 * caller has already opened.
 */
#include "planner/plan_json.hpp"

#include <string>

#include "settings/settings_enums.hpp"

namespace ordanex {
namespace {

// Writes one plan item as a flat object; the category label, icon and color come from the linked
// category, not from fields on the item.
void write_item(const PlanItem& item, JsonWriter& w) {
  w.begin_object();
  w.key("id"_key).string(item.id);
  w.key("index"_key).u64(item.index);
  w.key("sourcePath"_key).string(item.source_path);
  w.key("fileName"_key).string(item.file_name);
  w.key("size"_key).u64(item.size);
  w.key("sizeLabel"_key).string(item.size_label);
  w.key("modified"_key).optional_string(item.modified);
  w.key("categoryId"_key).string(item.category_id);
  // A null category gives empty strings for all three category fields rather than leaving them
  // out, so every item object has the same keys.
  w.key("categoryLabel"_key).string(item.category ? item.category->label : std::string_view());
  w.key("categoryIcon"_key).string(item.category ? item.category->icon : std::string_view());
  w.key("categoryColor"_key).string(item.category ? item.category->color : std::string_view());
  w.key("subcategory"_key).optional_string(item.subcategory);
  w.key("destinationPath"_key).string(item.destination_path);
  w.key("relativeDestination"_key).string(item.relative_destination);
  w.key("detectedType"_key).optional_string(item.detected_type);
  w.key("confidence"_key).f32(item.confidence);
  w.key("reasons"_key).string_list(item.reasons.texts());
  w.key("included"_key).boolean(item.included);
  w.key("warning"_key).optional_string(item.warning);
  w.key("duplicateOf"_key).optional_string(item.duplicate_of);
  w.key("renamedFileName"_key).optional_string(item.renamed_file_name);
  w.key("isCloudPlaceholder"_key).boolean(item.is_cloud_placeholder);
  w.key("cloudProvider"_key).optional_string(item.cloud_provider);
  w.key("isSensitive"_key).boolean(item.is_sensitive);
  w.key("isArchived"_key).boolean(item.is_archived);
  w.key("thumbnail"_key).optional_string(item.thumbnail);
  w.end_object();
}

void write_category(const CategorySummary& c, JsonWriter& w) {
  w.begin_object();
  w.key("id"_key).string(c.id);
  w.key("label"_key).string(c.label);
  w.key("icon"_key).string(c.icon);
  w.key("color"_key).string(c.color);
  w.key("count"_key).u64(c.count);
  w.key("bytes"_key).u64(c.bytes);
  w.end_object();
}

void write_summary(const PlanSummary& s, JsonWriter& w) {
  w.begin_object();
  w.key("totalItems"_key).u64(s.total_items);
  w.key("includedItems"_key).u64(s.included_items);
  w.key("totalBytes"_key).u64(s.total_bytes);
  w.key("warnings"_key).u64(s.warnings);
  w.key("duplicates"_key).u64(s.duplicates);
  w.key("lowConfidence"_key).u64(s.low_confidence);
  w.key("analysisMs"_key).u64(s.analysis_ms);
  // The categories array sits between the counters, so where it appears in the output follows this
  // call order.
  w.key("categories"_key).begin_array();
  for (const CategorySummary& c : s.categories) write_category(c, w);
  w.end_array();
  w.key("cloudWarnings"_key).u64(s.cloud_warnings);
  w.key("archivedItems"_key).u64(s.archived_items);
  w.key("cacheHits"_key).u64(s.cache_hits);
  w.end_object();
}

}  // namespace

void serialize_plan(const OrganizationPlan& plan, JsonWriter& w) {
  w.begin_object();
  w.key("id"_key).string(plan.id);
  w.key("createdAt"_key).string(plan.created_at);
  w.key("roots"_key).string_list(plan.roots);
  w.key("outputRoot"_key).string(plan.output_root);
  w.key("operation"_key).string(enum_name(plan.operation));
  w.key("conflictPolicy"_key).string(enum_name(plan.conflict_policy));
  w.key("items"_key).begin_array();
  for (const PlanItem& item : plan.items) write_item(item, w);
  w.end_array();
  // key() only names the field and write_summary writes its object value, so nothing may be
  // written between them.
  w.key("summary"_key);
  write_summary(plan.summary, w);
  w.end_object();
}

// The caller must already have an object open on this writer and must close it afterwards; this
// adds one key and value pair.
void serialize_plan_field(JsonWriter& object, const OrganizationPlan& plan) {
  object.key("plan"_key);
  serialize_plan(plan, object);
}

}  // namespace ordanex
