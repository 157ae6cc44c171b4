#pragma once
// Flags files whose content lives in the cloud only, so the user is warned
// before a transfer that would fetch them.

#include <optional>
#include <string>

#include "scanner/file_attribute_probe.hpp"
#include "scanner/scanned_file.hpp"

namespace ordanex {

struct CloudFlags {
  bool placeholder = false;
  // "OneDrive", "Dropbox", "Google Drive", "Cloud storage"; "Reparse point"
  // for a link that is no placeholder.
  std::optional<std::string> provider;
  // "Cloud-only file (<provider>)" for a placeholder.
  std::optional<std::string> warning;
};

// Asks `probe` about `source`: a placeholder gets its provider from the
// lower-cased path text ("onedrive", "dropbox", "google drive", else
// "Cloud storage") and a warning; a symbolic link that is no placeholder
// gets the provider "Reparse point" and no warning; a failed query gives no
// flags. Never reads the file's content. Thread-safe when the probe is.
CloudFlags check_cloud_file(const std::string& source, const FileAttributeProbe& probe);

// The same answer from the attributes the scan recorded for `file`, with no
// system call; asks `probe` about the path only when none were recorded.
CloudFlags check_cloud_file(const ScannedFile& file, const FileAttributeProbe& probe);

}  // namespace ordanex
