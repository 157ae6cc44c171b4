/*
 * Checks the exact JSON text of a scan report, both nested under "scan" and written alone.
 */
#include "scanner/scan_report.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

TEST(ScanReport, WritesEveryKeyInOrderUnderScan) {
  ScanReport report;
  report.roots = {"/home/u/Downloads", "/tmp/ä"};
  report.total_files = 3;
  report.total_dirs = 2;
  // The largest 64-bit value must come out in full, without rounding.
  report.total_bytes = 18446744073709551615u;
  report.skipped = 4;
  report.duration_ms = 17;
  report.issues = {{"/home/u/Downloads/x", "Permission denied (os error 13)"}};
  report.cache_hits = 1;

  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  serialize_scan_field(writer, report);
  writer.end_object();

  EXPECT_EQ(out, R"json({"scan":{"roots":["/home/u/Downloads","/tmp/ä"],"totalFiles":3,"totalDirs":2,)json"
                 R"json("totalBytes":18446744073709551615,"skipped":4,"durationMs":17,)json"
                 R"json("issues":[{"path":"/home/u/Downloads/x","reason":"Permission denied (os error 13)"}],)json"
                 R"json("cacheHits":1}})json");
}

// A default report still writes every key, with empty lists as "[]" and every counter as 0.
TEST(ScanReport, EmptyListsAreWrittenAsEmptyArrays) {
  std::string out;
  JsonWriter writer(out);
  write_scan_report(writer, ScanReport{});
  EXPECT_EQ(out, R"({"roots":[],"totalFiles":0,"totalDirs":0,"totalBytes":0,"skipped":0,"durationMs":0,"issues":[],)"
                 R"("cacheHits":0})");
}

}  // namespace
}  // namespace ordanex
