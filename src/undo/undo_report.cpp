/*
 * Writes an UndoReport as compact JSON into a string; its failures go through the shared
 * operation-failure writer.
 */
#include "undo/undo_report.hpp"

#include "base/json_writer.hpp"

namespace ordanex {

std::string undo_report_json(const UndoReport& report) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  writer.key("sessionId").string(report.session_id);
  writer.key("restored").u64(report.restored);
  writer.key("failed").u64(report.failed);
  writer.key("removedDirs").u64(report.removed_dirs);
  // The key goes first, and write_operation_failures writes the array value after it.
  writer.key("failures");
  write_operation_failures(writer, report.failures);
  writer.end_object();
  return out;
}

}  // namespace ordanex
