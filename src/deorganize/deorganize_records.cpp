/*
 * Writes deorganize records as compact JSON through JsonWriter, each public function into a fresh
 * string. One helper writes a log line and one writes a moved file, so the live log event and the
 * summary's logs array give a line the same three keys. Failures are written by
 * write_operation_failures.
 */
#include "deorganize/deorganize_records.hpp"

#include "base/json_writer.hpp"

namespace ordanex {
namespace {

void write_line(JsonWriter& writer, const DeorganizeLogLine& line) {
  writer.begin_object();
  writer.key("timestamp").string(line.timestamp);
  writer.key("level").string(line.level);
  writer.key("message").string(line.message);
  writer.end_object();
}

void write_moved_item(JsonWriter& writer, const MovedItem& item) {
  writer.begin_object();
  writer.key("fileName").string(item.file_name);
  writer.key("sourcePath").string(item.source_path);
  writer.key("destinationPath").string(item.destination_path);
  writer.key("size").u64(item.size);
  writer.key("sizeLabel").string(item.size_label);
  writer.key("renamed").boolean(item.renamed);
  writer.end_object();
}

}  // namespace

std::string serialize_deorganize_log_line(const DeorganizeLogLine& line) {
  std::string out;
  JsonWriter writer(out);
  write_line(writer, line);
  return out;
}

std::string serialize_deorganize_summary(const DeorganizeSummary& summary) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  writer.key("sessionId").string(summary.session_id);
  writer.key("rootFolder").string(summary.root_folder);
  writer.key("totalFilesFound").u64(summary.total_files_found);
  writer.key("filesMoved").u64(summary.files_moved);
  writer.key("filesSkipped").u64(summary.files_skipped);
  writer.key("filesFailed").u64(summary.files_failed);
  writer.key("totalBytes").u64(summary.total_bytes);
  writer.key("emptyDirsRemoved").u64(summary.empty_dirs_removed);
  writer.key("renamedCollisions").u64(summary.renamed_collisions);
  writer.key("durationMs").u64(summary.duration_ms);
  writer.key("cancelled").boolean(summary.cancelled);
  // The failures value comes from write_operation_failures right after this key; the test shows it
  // is an array of objects.
  writer.key("failures");
  write_operation_failures(writer, summary.failures);
  writer.key("movedItems").begin_array();
  for (const MovedItem& item : summary.moved_items) write_moved_item(writer, item);
  writer.end_array();
  writer.key("logs").begin_array();
  for (const DeorganizeLogLine& line : summary.logs) write_line(writer, line);
  writer.end_array();
  // journalError is written only when the optional is set, after logs; an unset one leaves the
  // object ending at logs, as the default-summary test shows.
  if (summary.journal_error) writer.key("journalError").string(*summary.journal_error);
  writer.end_object();
  return out;
}

}  // namespace ordanex
