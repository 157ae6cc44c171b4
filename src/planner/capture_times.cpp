/*
 * Reads every file's capture time in one pass and keeps the results in the same order as the input
 * files.
 */
#include "planner/capture_times.hpp"

#include "classifier/media_metadata.hpp"

namespace ordanex {

std::vector<std::optional<std::chrono::local_seconds>> read_capture_times(std::span<const ScannedFile> files) {
  std::vector<std::optional<std::chrono::local_seconds>> times;
  // There is one entry per file, even when a file has no capture time.
  times.reserve(files.size());
  for (const ScannedFile& file : files) times.push_back(read_capture_time(file.path, file.extension));
  return times;
}

}  // namespace ordanex
