/*
 * Tests plan_json_bound against the real length encode_plan_response writes. Each case pushes a
 * different part of the bound to its extreme. The cases are an empty plan, bare and fully filled
 * items, text that needs escaping or replacing, a NaN confidence, a summary of maximal categories,
 * and 2000 mixed items. Each bound must cover the reply and stay within a fixed slack of it.
 */
#include "state/plan_reply_size.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "state/plan_state.hpp"

namespace ordanex {
namespace {

// The largest 64-bit value prints as 20 digits, the width kNumber allows.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Only id and index are set, so every optional member is written as null.
PlanItem bare_item(std::uint64_t index) {
  PlanItem item;
  item.id = "item-" + std::to_string(index);
  item.index = index;
  return item;
}

// Every member is filled, numbers at their maximum and flags at true. Texts carry quotes,
// backslashes and non-ASCII characters, so escaping adds to the written size.
PlanItem full_item(std::uint64_t index, std::string name) {
  PlanItem item = bare_item(index);
  item.source_path = "/home/user/Downloads/" + name;
  item.file_name = name;
  item.size = kMax;
  item.size_label = "16384.0 PB";
  item.modified = "31/12/2026 23:59";
  item.category_id = "documents";
  item.category = &category_def("documents");
  item.subcategory = "Invoices";
  item.destination_path = "/home/user/Organized/Documents/Invoices/2026/" + name;
  item.relative_destination = "Documents/Invoices/2026/" + name;
  item.detected_type = "application/pdf";
  item.confidence = 0.93999994f;
  item.reasons = {"Extension .pdf", "Name looks like \"invoice\"", "Keyword \\tax\\ in the text"};
  item.included = false;
  item.warning = "Cloud file · Sensitive";
  item.duplicate_of = "/home/user/Downloads/" + name + ".orig";
  item.renamed_file_name = "2026-12-31 " + name;
  item.is_cloud_placeholder = true;
  item.cloud_provider = "Drive";
  item.is_sensitive = true;
  item.is_archived = true;
  // A present but empty text, whose quoted size is below null's 4 bytes.
  item.thumbnail = "";
  return item;
}

OrganizationPlan plan_of(std::vector<PlanItem> items) {
  OrganizationPlan plan;
  plan.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  plan.created_at = "2026-12-13T14:00:00+01:00";
  // The root texts include quotes, so the roots array and output root need escapes too.
  plan.roots = {"/home/user/Downloads", "/home/user/a \"quoted\" folder"};
  plan.output_root = "/home/user/Downloads/Organized · /home/user/a \"quoted\" folder/Organized";
  plan.items = std::move(items);
  plan.summary.total_items = plan.items.size();
  return plan;
}

// The bound holds whatever the texts hold, and stays close enough to the
// real length that the buffer taken is not much larger than the reply.
TEST(PlanJsonBound, CoversTheReplyAndStaysCloseToIt) {
  struct Case {
    const char* name;
    OrganizationPlan plan;
  };
  std::vector<PlanItem> many;
  // Every third item is bare and the rest are full, each with its own name, so the slack is tested
  // over a mix.
  for (std::uint64_t i = 0; i < 2000; ++i) {
    many.push_back(i % 3 == 0 ? bare_item(i) : full_item(i, "file " + std::to_string(i * 7919) + ".pdf"));
  }
  OrganizationPlan summary_only = plan_of({});
  // Nineteen categories with maximal counts and quoted labels fill the summary's categories array.
  for (int k = 0; k < 19; ++k) {
    summary_only.summary.categories.push_back(CategorySummary{
        "category-" + std::to_string(k), "Label \"" + std::to_string(k) + "\"", "Icon", "#000000", kMax, kMax});
  }
  summary_only.summary.total_items = kMax;
  summary_only.summary.analysis_ms = kMax;
  const Case kCases[] = {
      {"an empty plan", OrganizationPlan{}},
      {"one item with every optional empty", plan_of({bare_item(0)})},
      {"one item with every member at its widest", plan_of({full_item(kMax, "Ñandú 東京 \"q\" back\\slash.pdf")})},
      {"control characters in a name", plan_of({full_item(1, std::string("tab\there\nnew\x01line.txt"))})},
      {"invalid UTF-8 in a name, each byte written as U+FFFD",
       plan_of({full_item(3, "bad " + std::string(100, '\xFF') + ".pdf")})},
      {"a name made of characters that need escaping",
       plan_of({full_item(2, std::string(100, '"') + std::string(100, '\\') + std::string(100, '\x01'))})},
      {"a confidence that is not a number",
       [] {
         OrganizationPlan plan = plan_of({full_item(0, "n.pdf")});
         plan.items[0].confidence = std::numeric_limits<float>::quiet_NaN();
         return plan;
       }()},
      {"every category in the summary", summary_only},
      {"many items", plan_of(many)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // encode_plan_response itself reserves plan_json_bound, so its size is the real length the
    // bound must cover.
    const std::size_t written = encode_plan_response(c.plan).size();
    const std::size_t bound = plan_json_bound(c.plan);
    EXPECT_GE(bound, written);
    // At most 96 bytes per item plus 2048 bytes for the rest may be reserved beyond the reply.
    EXPECT_LE(bound, written + 96 * c.plan.items.size() + 2048);
  }
}

}  // namespace
}  // namespace ordanex
