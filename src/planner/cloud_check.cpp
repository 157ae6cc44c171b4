/*
 * Builds the cloud flags for a file from its attributes. Placeholder files are checked first, then
 * reparse points. The provider name comes only from the path text, never from the file's content.
 */
#include "planner/cloud_check.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace ordanex {
namespace {

// The checks run in order, so a path that names two providers gets the first match. A path holding
// both "OneDrive" and "Dropbox" gives "OneDrive".
std::string provider_from_path(const std::string& source) {
  const std::string lower = to_lower(source);
  if (lower.find("onedrive") != std::string::npos) return "OneDrive";
  if (lower.find("dropbox") != std::string::npos) return "Dropbox";
  if (lower.find("google drive") != std::string::npos) return "Google Drive";
  return "Cloud storage";
}

// No attributes, for example after a failed query, gives all-default flags: not a placeholder, no
// provider and no warning.
CloudFlags flags_from(const std::string& source, const std::optional<FileAttributes>& attributes) {
  CloudFlags flags;
  if (!attributes) return flags;
  if (attributes->cloud_placeholder) {
    flags.placeholder = true;
    flags.provider = provider_from_path(source);
    flags.warning = fmt::format("Cloud-only file ({})", *flags.provider);
  } else if (attributes->reparse_point) {
    // A reparse point that is not a placeholder gets a provider label but no warning, and
    // `placeholder` stays false.
    flags.provider = "Reparse point";
  }
  return flags;
}

}  // namespace

CloudFlags check_cloud_file(const std::string& source, const FileAttributeProbe& probe) {
  return flags_from(source, probe.attributes(source));
}

CloudFlags check_cloud_file(const ScannedFile& file, const FileAttributeProbe& probe) {
  // Attributes recorded by the scan take precedence. The probe is asked only when the scan
  // recorded none.
  return flags_from(file.path, file.attributes ? file.attributes : probe.attributes(file.path));
}

}  // namespace ordanex
