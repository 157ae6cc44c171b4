#pragma once
// Capture times of photos, read once per analysis so that rebuilding a plan
// after every review click never opens a file again.

#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "scanner/scanned_file.hpp"

namespace ordanex {

// The EXIF capture time of each file, in the order of `files` (absent where
// the file has none or is no photo). Opens only photo files (by extension)
// and never fails; each photo costs one open, one fstat (the check that it
// is a regular file), usually one read, and one close. Meant for the
// analysis, and only when `useExifDates` is on; the result goes into
// AnalysisSnapshot::capture_times. Thread-safe; runs on the caller's thread.
std::vector<std::optional<std::chrono::local_seconds>> read_capture_times(std::span<const ScannedFile> files);

}  // namespace ordanex
