#pragma once
// The outcome of one plan run as the user sees it, and its JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "executor/operation_failure.hpp"

namespace ordanex {

// Counts and failures of one run. `failures` holds the transfer failures in
// item order followed by copies of the verification failures, so `failed`
// (its length) and `processed` (succeeded + skipped + failed) count a
// vanished source twice (skipped and failed) and each verification failure
// once more.
struct ExecutionReport {
  std::string session_id;  // also the id of the run's journal
  std::uint64_t processed = 0;
  std::uint64_t succeeded = 0;
  std::uint64_t skipped = 0;  // transfers that failed with PathNotFound
  std::uint64_t failed = 0;
  std::uint64_t bytes_processed = 0;  // planned sizes of the succeeded items
  std::uint64_t duration_ms = 0;
  bool cancelled = false;
  // Set when the run stopped early because its journal could not be written
  // (journal_stop_text): the files after the last one handled were left alone.
  std::optional<std::string> journal_error;
  // Whether the run's session was written to History, once the run that
  // saves it knows: false when it transferred nothing (no session) or its
  // final save failed. None: not known here (the executor alone).
  std::optional<bool> recorded;
  std::vector<OperationFailure> failures;
  std::uint64_t verified = 0;
  std::vector<OperationFailure> verification_failures;
  std::uint64_t empty_dirs_removed = 0;

  bool operator==(const ExecutionReport&) const = default;
};

// Writes the report as a JSON object with the keys sessionId, processed,
// succeeded, skipped, failed, bytesProcessed, durationMs, cancelled,
// failures, verified, verificationFailures, emptyDirsRemoved, then
// journalError and recorded, each only when it is set.
void write_execution_report(JsonWriter& writer, const ExecutionReport& report);
// The compact JSON text of the report (the reply of an apply). Pure.
std::string execution_report_json(const ExecutionReport& report);

}  // namespace ordanex
