/*
 * Checks the summary JSON byte for byte, for a filled summary and for a default one.
 */
#include "deorganize/deorganize_records.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

TEST(DeorganizeRecords, TheSummaryIsWrittenWithItsKeysInOrder) {
  DeorganizeSummary summary;
  summary.session_id = "0b6c58c4-2f5e-4d8a-9a43-1c0f6e1d2b7a";
  summary.root_folder = "/a; /b";
  summary.total_files_found = 4;
  summary.files_moved = 1;
  summary.files_skipped = 2;
  summary.files_failed = 1;
  // 5000000000 does not fit in 32 bits, so the expected "totalBytes":5000000000 shows the u64
  // write keeps the whole value.
  summary.total_bytes = 5000000000;
  summary.empty_dirs_removed = 3;
  summary.renamed_collisions = 1;
  summary.duration_ms = 12;
  summary.cancelled = true;
  summary.failures = {{"/a/x/gone.txt", "/a/gone.txt", "NOT_FOUND", "Source file no longer exists"}};
  summary.moved_items = {{"r (1).txt", "/a/x/r.txt", "/a/r (1).txt", 5000000000, "4.7 GB", true}};
  // The message holds an emoji given as a \U escape and embedded quotes; the expected output keeps
  // the emoji as raw UTF-8 and escapes only the quotes.
  summary.logs = {{"09:05:01.007", "action", "\U0001f504 \"quoted\""}};
  EXPECT_EQ(serialize_deorganize_summary(summary),
            R"({"sessionId":"0b6c58c4-2f5e-4d8a-9a43-1c0f6e1d2b7a","rootFolder":"/a; /b","totalFilesFound":4,)"
            R"("filesMoved":1,"filesSkipped":2,"filesFailed":1,"totalBytes":5000000000,"emptyDirsRemoved":3,)"
            R"("renamedCollisions":1,"durationMs":12,"cancelled":true,"failures":[{"sourcePath":"/a/x/gone.txt",)"
            R"("destinationPath":"/a/gone.txt","code":"NOT_FOUND","message":"Source file no longer exists"}],)"
            R"("movedItems":[{"fileName":"r (1).txt","sourcePath":"/a/x/r.txt","destinationPath":"/a/r (1).txt",)"
            R"("size":5000000000,"sizeLabel":"4.7 GB","renamed":true}],)"
            R"("logs":[{"timestamp":"09:05:01.007","level":"action","message":"🔄 \"quoted\""}]})");
  // A default summary gives every count 0, cancelled false, the three vectors as empty arrays, and
  // no journalError key since the optional is unset.
  EXPECT_EQ(serialize_deorganize_summary(DeorganizeSummary{}),
            R"({"sessionId":"","rootFolder":"","totalFilesFound":0,"filesMoved":0,"filesSkipped":0,)"
            R"("filesFailed":0,"totalBytes":0,"emptyDirsRemoved":0,"renamedCollisions":0,"durationMs":0,)"
            R"("cancelled":false,"failures":[],"movedItems":[],"logs":[]})");
}

}  // namespace
}  // namespace ordanex
