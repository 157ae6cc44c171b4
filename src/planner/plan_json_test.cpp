/*
 * Checks the compact JSON text that serialize_plan and serialize_plan_field write, by comparing it
 * with literal expected text. Each test builds an OrganizationPlan in memory, writes it into a
 * string through a JsonWriter, and then compares the whole text or searches it for one fragment.
 * The cases cover key order and nulls for one fully set item, the text chosen for a confidence, an
 * item whose category pointer is null, and a plan written as a member after an earlier member.
 */
#include "planner/plan_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ordanex {
namespace {

// A fully set item whose names contain double quotes, so the expected text shows them escaped as
// \". Its subcategory, warning, duplicate_of, cloud_provider and thumbnail stay empty, so all five
// appear as null. It has a size of 1536 with the label "1.5 KB" and a confidence of 0.29f, whose
// shortest text is 0.29.
PlanItem sample_item() {
  PlanItem item;
  item.id = "item-0";
  item.index = 0;
  item.source_path = "/home/u/Downloads/Photo \"1\".JPG";
  item.file_name = "Photo \"1\".JPG";
  item.size = 1536;
  item.size_label = "1.5 KB";
  item.modified = "05/03/2024 14:07";
  item.category_id = "images";
  item.category = &category_def("images");
  item.destination_path = "/home/u/Downloads/Organized/Images/Photo _1_.JPG";
  item.relative_destination = "Images/Photo _1_.JPG";
  item.detected_type = "image/jpeg";
  item.confidence = 0.29f;
  item.reasons = {"Extension .jpg", "Signature image/jpeg"};
  item.included = true;
  item.renamed_file_name = "Photo _1_.JPG";
  return item;
}

TEST(PlanJson, ItemWritesAll26KeysInOrderWithNulls) {
  OrganizationPlan plan;
  plan.id = "0b9f2c1e-6a43-4c1d-9d3e-2f7a8b9c0d1e";
  plan.created_at = "2024-03-05T14:07:09.120+01:00";
  plan.roots = {"/home/u/Downloads"};
  plan.output_root = "/home/u/Downloads/Organized";
  plan.operation = FileOperation::kCopy;
  plan.items = {sample_item()};
  plan.summary.total_items = 1;
  plan.summary.included_items = 1;
  plan.summary.total_bytes = 1536;
  plan.summary.analysis_ms = 42;
  plan.summary.categories = {{"images", "Images", "Image", "#f59e0b", 1, 1536}};
  plan.summary.cache_hits = 3;

  std::string out;
  JsonWriter writer(out);
  serialize_plan(plan, writer);
  // The item's keys follow the JSON order, not the member order: confidence comes right after
  // detectedType, and included comes after reasons. Summary fields left at zero (warnings,
  // duplicates and the rest) are still written, and conflictPolicy shows its default, "rename".
  EXPECT_EQ(out, R"({"id":"0b9f2c1e-6a43-4c1d-9d3e-2f7a8b9c0d1e","createdAt":"2024-03-05T14:07:09.120+01:00",)"
                 R"("roots":["/home/u/Downloads"],"outputRoot":"/home/u/Downloads/Organized","operation":"copy","conflictPolicy":"rename",)"
                 R"("items":[{"id":"item-0","index":0,"sourcePath":"/home/u/Downloads/Photo \"1\".JPG",)"
                 R"("fileName":"Photo \"1\".JPG","size":1536,"sizeLabel":"1.5 KB","modified":"05/03/2024 14:07",)"
                 R"("categoryId":"images","categoryLabel":"Images","categoryIcon":"Image","categoryColor":"#f59e0b",)"
                 R"("subcategory":null,"destinationPath":"/home/u/Downloads/Organized/Images/Photo _1_.JPG",)"
                 R"("relativeDestination":"Images/Photo _1_.JPG","detectedType":"image/jpeg","confidence":0.29,)"
                 R"("reasons":["Extension .jpg","Signature image/jpeg"],"included":true,"warning":null,)"
                 R"("duplicateOf":null,"renamedFileName":"Photo _1_.JPG","isCloudPlaceholder":false,)"
                 R"("cloudProvider":null,"isSensitive":false,"isArchived":false,"thumbnail":null}],)"
                 R"("summary":{"totalItems":1,"includedItems":1,"totalBytes":1536,"warnings":0,"duplicates":0,)"
                 R"("lowConfidence":0,"analysisMs":42,"categories":[{"id":"images","label":"Images","icon":"Image",)"
                 R"("color":"#f59e0b","count":1,"bytes":1536}],"cloudWarnings":0,"archivedItems":0,"cacheHits":3}})");

  // 26 keys per item, whatever is set.
  const std::size_t item_start = out.find("{\"id\":\"item-0\"");
  // The item holds no nested object, so the first '}' after its "id" key closes the item itself.
  const std::size_t item_end = out.find('}', item_start);
  std::size_t keys = 0;
  // Counts every `":` between the item's braces; each key ends that way. The quotes escaped inside
  // the file names are followed by '.', not ':', so they add nothing to the count.
  for (std::size_t p = out.find("\":", item_start); p < item_end; p = out.find("\":", p + 1)) ++keys;
  EXPECT_EQ(keys, 26u);
}

TEST(PlanJson, ConfidenceTexts) {
  struct Case {
    float confidence;
    const char* text;
  };
  // A whole number keeps a ".0" (1.0f gives "1.0"), and NaN becomes null. The trailing comma in
  // the search means the match stops at the end of the number, because reasons follows confidence.
  const Case kCases[] = {{1.0f, "1.0"}, {0.0f, "0.0"}, {0.85f, "0.85"}, {0.29f, "0.29"}, {NAN, "null"}};
  for (const Case& c : kCases) {
    OrganizationPlan plan;
    PlanItem item = sample_item();
    item.confidence = c.confidence;
    plan.items = {item};
    std::string out;
    JsonWriter writer(out);
    serialize_plan(plan, writer);
    EXPECT_NE(out.find(std::string("\"confidence\":") + c.text + ","), std::string::npos) << c.text;
  }
}

TEST(PlanJson, AnItemWithoutACategoryEntryWritesItsTextsEmpty) {
  OrganizationPlan plan;
  PlanItem item = sample_item();
  // categoryId comes from the item's own text, so it still reads "images"; only the label, icon
  // and colour fall back to empty strings.
  item.category = nullptr;
  plan.items = {item};
  std::string out;
  JsonWriter writer(out);
  serialize_plan(plan, writer);
  EXPECT_NE(out.find(R"("categoryId":"images","categoryLabel":"","categoryIcon":"","categoryColor":"",)"),
            std::string::npos)
      << out;
}

TEST(PlanJson, FieldGoesAfterEarlierMembers) {
  OrganizationPlan plan;
  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  writer.key("scan").null();
  // "scan" is already a member, so the writer must put a comma before "plan". A default plan
  // writes empty texts and lists, the "move" operation and a summary of all zeros.
  serialize_plan_field(writer, plan);
  writer.end_object();
  EXPECT_EQ(out,
            R"({"scan":null,"plan":{"id":"","createdAt":"","roots":[],"outputRoot":"","operation":"move","conflictPolicy":"rename",)"
            R"("items":[],"summary":{"totalItems":0,"includedItems":0,"totalBytes":0,"warnings":0,"duplicates":0,)"
            R"("lowConfidence":0,"analysisMs":0,"categories":[],"cloudWarnings":0,"archivedItems":0,"cacheHits":0}}})");
}

}  // namespace
}  // namespace ordanex
