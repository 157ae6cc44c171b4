#include "planner/plan_json.hpp"

#include <string>

#include "settings/settings_enums.hpp"

namespace ordanex {
namespace {

void write_item(const PlanItem& item, JsonWriter& w) {
  w.begin_object();
  w.key("id").string(item.id);
  w.key("index").u64(item.index);
  w.key("sourcePath").string(item.source_path);
  w.key("fileName").string(item.file_name);
  w.key("size").u64(item.size);
  w.key("sizeLabel").string(item.size_label);
  w.key("modified").optional_string(item.modified);
  w.key("categoryId").string(item.category_id);
  w.key("categoryLabel").string(item.category ? item.category->label : std::string_view());
  w.key("categoryIcon").string(item.category ? item.category->icon : std::string_view());
  w.key("categoryColor").string(item.category ? item.category->color : std::string_view());
  w.key("subcategory").optional_string(item.subcategory);
  w.key("destinationPath").string(item.destination_path);
  w.key("relativeDestination").string(item.relative_destination);
  w.key("detectedType").optional_string(item.detected_type);
  w.key("confidence").f32(item.confidence);
  w.key("reasons").string_list(item.reasons.texts());
  w.key("included").boolean(item.included);
  w.key("warning").optional_string(item.warning);
  w.key("duplicateOf").optional_string(item.duplicate_of);
  w.key("renamedFileName").optional_string(item.renamed_file_name);
  w.key("isCloudPlaceholder").boolean(item.is_cloud_placeholder);
  w.key("cloudProvider").optional_string(item.cloud_provider);
  w.key("isSensitive").boolean(item.is_sensitive);
  w.key("isArchived").boolean(item.is_archived);
  w.key("thumbnail").optional_string(item.thumbnail);
  w.end_object();
}

void write_category(const CategorySummary& c, JsonWriter& w) {
  w.begin_object();
  w.key("id").string(c.id);
  w.key("label").string(c.label);
  w.key("icon").string(c.icon);
  w.key("color").string(c.color);
  w.key("count").u64(c.count);
  w.key("bytes").u64(c.bytes);
  w.end_object();
}

void write_summary(const PlanSummary& s, JsonWriter& w) {
  w.begin_object();
  w.key("totalItems").u64(s.total_items);
  w.key("includedItems").u64(s.included_items);
  w.key("totalBytes").u64(s.total_bytes);
  w.key("warnings").u64(s.warnings);
  w.key("duplicates").u64(s.duplicates);
  w.key("lowConfidence").u64(s.low_confidence);
  w.key("analysisMs").u64(s.analysis_ms);
  w.key("categories").begin_array();
  for (const CategorySummary& c : s.categories) write_category(c, w);
  w.end_array();
  w.key("cloudWarnings").u64(s.cloud_warnings);
  w.key("archivedItems").u64(s.archived_items);
  w.key("cacheHits").u64(s.cache_hits);
  w.end_object();
}

}  // namespace

void serialize_plan(const OrganizationPlan& plan, JsonWriter& w) {
  w.begin_object();
  w.key("id").string(plan.id);
  w.key("createdAt").string(plan.created_at);
  w.key("roots").string_list(plan.roots);
  w.key("outputRoot").string(plan.output_root);
  w.key("operation").string(enum_name(plan.operation));
  w.key("items").begin_array();
  for (const PlanItem& item : plan.items) write_item(item, w);
  w.end_array();
  w.key("summary");
  write_summary(plan.summary, w);
  w.end_object();
}

void serialize_plan_field(JsonWriter& object, const OrganizationPlan& plan) {
  object.key("plan");
  serialize_plan(plan, object);
}

}  // namespace ordanex
