/*
 * Turns a ScanReport into one JSON object through the writer's chained calls, keeping a fixed key
 * order.
 */
#include "scanner/scan_report.hpp"

namespace ordanex {

void write_scan_report(JsonWriter& writer, const ScanReport& report) {
  writer.begin_object();
  writer.key("roots").string_list(report.roots);
  writer.key("totalFiles").u64(report.total_files);
  writer.key("totalDirs").u64(report.total_dirs);
  writer.key("totalBytes").u64(report.total_bytes);
  writer.key("skipped").u64(report.skipped);
  writer.key("durationMs").u64(report.duration_ms);
  writer.key("issues").begin_array();
  for (const ScanIssue& issue : report.issues) {
    // Each issue becomes its own small object, path first.
    writer.begin_object().key("path").string(issue.path).key("reason").string(issue.reason).end_object();
  }
  writer.end_array();
  writer.key("cacheHits").u64(report.cache_hits);
  writer.end_object();
}

// The key goes first so that the report object lands at the value position it opens.
void serialize_scan_field(JsonWriter& writer, const ScanReport& report) {
  writer.key("scan");
  write_scan_report(writer, report);
}

}  // namespace ordanex
