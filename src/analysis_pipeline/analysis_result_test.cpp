#include "analysis_pipeline/analysis_result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ordanex {
namespace {

// The analysis reply's buffer is taken once: its bound covers the scan
// report's texts as well as the plan's.
TEST(AnalysisReplyBound, CoversTheScanReportAndThePlan) {
  AnalysisResult result;
  OrganizationPlan plan;
  plan.roots = {"/in"};
  PlanItem item;
  item.id = "item-0";
  item.source_path = "/in/\"a\".txt";
  item.reasons = {"Extension .txt"};
  plan.items.push_back(item);
  result.plan = std::make_shared<const OrganizationPlan>(std::move(plan));
  result.scan.roots = {"/in", "/other \"root\""};
  result.scan.total_files = 1;
  for (int i = 0; i < 50; ++i) {
    result.scan.issues.push_back(
        ScanIssue{"/in/locked \"" + std::to_string(i) + "\"\\x", "Permission denied\n(os error 13)"});
  }
  const std::string reply = encode_analysis_result(result);
  EXPECT_GE(analysis_reply_bound(result), reply.size());
  EXPECT_LE(analysis_reply_bound(result), reply.size() + 1024);
  EXPECT_TRUE(reply.starts_with(R"({"scan":{"roots":["/in",)")) << reply;
}

}  // namespace
}  // namespace ordanex
