#pragma once
// The records of a deorganize run: its live log lines, the files it moved
// and its summary, with their JSON forms.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "executor/operation_failure.hpp"

namespace ordanex {

// One line of the live log. `level` is "info", "warn", "error", "action" or
// "success"; `timestamp` the local time of day as "HH:MM:SS.mmm".
struct DeorganizeLogLine {
  std::string timestamp;
  std::string level;
  std::string message;

  bool operator==(const DeorganizeLogLine&) const = default;
};

// One file moved up into its root.
struct MovedItem {
  std::string file_name;  // its name in the root (the numbered one when renamed)
  std::string source_path;
  std::string destination_path;
  std::uint64_t size = 0;
  std::string size_label;  // format_size(size)
  bool renamed = false;    // got a numbered name to avoid a collision

  bool operator==(const MovedItem&) const = default;
};

struct DeorganizeSummary {
  std::string session_id;
  std::string root_folder;  // the roots joined with "; "
  std::uint64_t total_files_found = 0;
  std::uint64_t files_moved = 0;
  std::uint64_t files_skipped = 0;  // found, neither moved nor failed: not attempted after a cancellation
  std::uint64_t files_failed = 0;   // always failures.size()
  std::uint64_t total_bytes = 0;
  std::uint64_t empty_dirs_removed = 0;
  std::uint64_t renamed_collisions = 0;
  std::uint64_t duration_ms = 0;
  bool cancelled = false;
  // Set when the moves stopped early because the journal could not be
  // written (journal_stop_text).
  std::optional<std::string> journal_error;
  std::vector<OperationFailure> failures;
  std::vector<MovedItem> moved_items;
  std::vector<DeorganizeLogLine> logs;

  bool operator==(const DeorganizeSummary&) const = default;
};

// {"timestamp":..,"level":..,"message":..}, compact. Pure.
std::string serialize_deorganize_log_line(const DeorganizeLogLine& line);
// The reply: compact JSON with the keys in the order sessionId, rootFolder,
// totalFilesFound, filesMoved, filesSkipped, filesFailed, totalBytes,
// emptyDirsRemoved, renamedCollisions, durationMs, cancelled, failures,
// movedItems {fileName, sourcePath, destinationPath, size, sizeLabel,
// renamed}, logs, and journalError last, only when it is set. Pure.
std::string serialize_deorganize_summary(const DeorganizeSummary& summary);

}  // namespace ordanex
