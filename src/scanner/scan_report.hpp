#pragma once
// The totals of one folder scan and the paths it could not read.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.hpp"

namespace ordanex {

// One entry the scan could not read, or left out because its name is not
// valid UTF-8.
struct ScanIssue {
  std::string path;    // the path as text (lossy when the name was not UTF-8)
  std::string reason;  // the system's or the walker's message
  bool operator==(const ScanIssue&) const = default;
};

// The issue list keeps the first 500 issues met; later ones are only
// counted in `skipped` and logged.
inline constexpr std::size_t kMaxScanIssues = 500;

struct ScanReport {
  std::vector<std::string> roots;  // as passed in, in their order
  std::uint64_t total_files = 0;   // files kept
  std::uint64_t total_dirs = 0;    // folders below the roots met and not filtered out
  std::uint64_t total_bytes = 0;   // sum of the kept files' sizes
  std::uint64_t skipped = 0;       // entries not kept: filtered, unreadable, unfollowed links
  std::uint64_t duration_ms = 0;
  std::vector<ScanIssue> issues;  // at most kMaxScanIssues, in the order met
  std::uint64_t cache_hits = 0;   // 0 from the scanner; the analysis sets it
  bool operator==(const ScanReport&) const = default;
};

// Writes the report as one JSON object at a value position of `writer`:
// "roots", "totalFiles", "totalDirs", "totalBytes", "skipped", "durationMs",
// "issues" (objects with "path" then "reason"), "cacheHits", in that order.
// Never fails.
void write_scan_report(JsonWriter& writer, const ScanReport& report);

// Writes the member "scan" with the report into an object under way (the
// analysis replies). Never fails.
void serialize_scan_field(JsonWriter& writer, const ScanReport& report);

}  // namespace ordanex
