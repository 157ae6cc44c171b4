#pragma once
// What an undo did: the reply of the undo command.

#include <cstdint>
#include <string>
#include <vector>

#include "executor/operation_failure.hpp"

namespace ordanex {

struct UndoReport {
  std::string session_id;
  std::uint64_t restored = 0;      // entries handled without failure
  std::uint64_t failed = 0;        // always failures.size()
  std::uint64_t removed_dirs = 0;  // listed folders that were removed
  std::vector<OperationFailure> failures;  // newest entry first, as handled

  bool operator==(const UndoReport&) const = default;
};

// Compact JSON, keys in the order sessionId, restored, failed, removedDirs,
// failures. Pure.
std::string undo_report_json(const UndoReport& report);

}  // namespace ordanex
