/*
 * Turns an ExecutionReport into one JSON object: write_execution_report emits its fields through a
 * caller's JsonWriter, so the object can sit inside larger output, and execution_report_json runs
 * it over a fresh string.
 */
#include "executor/execution_report.hpp"

namespace ordanex {

void write_execution_report(JsonWriter& writer, const ExecutionReport& report) {
  writer.begin_object();
  writer.key("sessionId").string(report.session_id);
  writer.key("processed").u64(report.processed);
  writer.key("succeeded").u64(report.succeeded);
  writer.key("skipped").u64(report.skipped);
  writer.key("failed").u64(report.failed);
  writer.key("bytesProcessed").u64(report.bytes_processed);
  writer.key("durationMs").u64(report.duration_ms);
  writer.key("cancelled").boolean(report.cancelled);
  // Only the key is written here; write_operation_failures then writes its value, so the two calls
  // must stay together and in this order.
  writer.key("failures");
  write_operation_failures(writer, report.failures);
  writer.key("verified").u64(report.verified);
  writer.key("verificationFailures");
  write_operation_failures(writer, report.verification_failures);
  writer.key("emptyDirsRemoved").u64(report.empty_dirs_removed);
  if (report.journal_error) writer.key("journalError").string(*report.journal_error);
  if (report.recorded) writer.key("recorded").boolean(*report.recorded);
  writer.end_object();
}

std::string execution_report_json(const ExecutionReport& report) {
  std::string out;
  // The writer appends to `out`, which holds the whole object once write_execution_report has
  // closed it.
  JsonWriter writer(out);
  write_execution_report(writer, report);
  return out;
}

}  // namespace ordanex
