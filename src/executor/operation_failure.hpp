#pragma once
// One file that a run could not handle, or that did not pass verification:
// the element of the failure lists of execution, undo and deorganize reports.

#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/json_writer.hpp"

namespace ordanex {

// Four texts, also the JSON key order: sourcePath, destinationPath, code
// (an error code such as "PATH_NOT_FOUND", or a verification code such as
// "VERIFY_SIZE"), message (the failure's text).
struct OperationFailure {
  std::string source_path;
  std::string destination_path;
  std::string code;
  std::string message;

  bool operator==(const OperationFailure&) const = default;
};

// The failure record of `error` for one file: its code (error_code) and its
// message (format_app_error). Pure.
OperationFailure failure_from_error(std::string_view source_path, std::string_view destination_path,
                                    const AppError& error);

// Writes one failure as a JSON object with its four keys in order.
void write_operation_failure(JsonWriter& writer, const OperationFailure& failure);
// Writes a JSON array of failures, in list order ("[]" when empty).
void write_operation_failures(JsonWriter& writer, const std::vector<OperationFailure>& failures);
// The compact JSON array text of `failures`. Pure; never fails.
std::string operation_failures_json(const std::vector<OperationFailure>& failures);

// A field-by-field copy of a failure list (plain values: a copy shares nothing).
inline std::vector<OperationFailure> copy_failures(const std::vector<OperationFailure>& failures) { return failures; }

}  // namespace ordanex
