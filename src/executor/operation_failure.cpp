/*
 * Builds failure records from AppError values and writes them as JSON. operation_failures_json
 * wraps a fresh string in a JsonWriter; the array writer hands each element to the single-object
 * writer, so the key order is set in one place.
 */
#include "executor/operation_failure.hpp"

namespace ordanex {

OperationFailure failure_from_error(std::string_view source_path, std::string_view destination_path,
                                    const AppError& error) {
  // The views are copied into owned strings, so the record does not depend on the caller's
  // buffers.
  return OperationFailure{std::string(source_path), std::string(destination_path), std::string(error_code(error)),
                          format_app_error(error)};
}

void write_operation_failure(JsonWriter& writer, const OperationFailure& failure) {
  writer.begin_object();
  writer.key("sourcePath").string(failure.source_path);
  writer.key("destinationPath").string(failure.destination_path);
  writer.key("code").string(failure.code);
  writer.key("message").string(failure.message);
  writer.end_object();
}

void write_operation_failures(JsonWriter& writer, const std::vector<OperationFailure>& failures) {
  writer.begin_array();
  for (const OperationFailure& failure : failures) write_operation_failure(writer, failure);
  writer.end_array();
}

std::string operation_failures_json(const std::vector<OperationFailure>& failures) {
  std::string out;
  JsonWriter writer(out);
  write_operation_failures(writer, failures);
  return out;
}

}  // namespace ordanex
