/*
 * Decides whether a candidate scanned file is reached by "apply to all similar" from a reference.
 * It compares extensions and, when asked, the lower-cased name of the folder that holds each file.
 */
#include "plan_views/similar_files.hpp"

#include <filesystem>

#include "base/text.hpp"

namespace ordanex {

std::optional<std::string> lower_parent_folder_name(const ScannedFile& file) {
  // "/home/u/scans/a.pdf" gives "scans". "/b.pdf" has parent "/", whose filename is empty, so it
  // gives none.
  const std::string name = std::filesystem::path(file.path).parent_path().filename().native();
  if (name.empty() || !is_valid_utf8(name)) return std::nullopt;
  return to_lower(name);
}

bool is_similar_file(std::size_t reference_index, const ScannedFile& reference, bool same_folder,
                     const std::optional<std::string>& reference_folder, std::size_t candidate_index,
                     const ScannedFile& candidate) {
  if (candidate_index == reference_index) return false;
  if (candidate.extension != reference.extension) return false;
  if (!same_folder) return true;
  const std::optional<std::string> candidate_folder = lower_parent_folder_name(candidate);
  const bool reference_present = reference_folder.has_value() && !reference_folder->empty();
  // If exactly one side has a folder name, the files are not similar. If neither does, they are
  // similar; otherwise the names must be equal.
  if (candidate_folder.has_value() != reference_present) return false;
  return !reference_present || *candidate_folder == *reference_folder;
}

}  // namespace ordanex
