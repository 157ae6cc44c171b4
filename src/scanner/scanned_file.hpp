#pragma once
// One file kept by the folder scan; in memory only.

#include <cstdint>
#include <optional>
#include <string>

#include "base/time.hpp"
#include "scanner/file_attribute_probe.hpp"

namespace ordanex {

struct ScannedFile {
  // The root as passed in, joined with the path below it. Kept as text: a
  // scan holds hundreds of thousands of these, and std::filesystem::path
  // would split each into separately allocated components.
  std::string path;
  // The file's name (valid UTF-8: the scanner leaves out names that are not).
  std::string name;
  // Lower-cased text after the last "." of the name; empty when there is none
  // or when the only "." is the first character.
  std::string extension;
  std::uint64_t size = 0;
  // Last-write instant; always set by the scanner.
  std::optional<TimePoint> modified;
  // What the attribute probe said of the entry when it was scanned, from the
  // scan's own metadata (the link itself for a followed link); none when
  // the file was not found by a scan, and the planner then asks the probe.
  std::optional<FileAttributes> attributes;
};

}  // namespace ordanex
