#pragma once
// Which items "apply to all similar" reaches from a reference item.

#include <cstddef>
#include <optional>
#include <string>

#include "scanner/scanned_file.hpp"

namespace ordanex {

// The lower-cased (full Unicode) name of the folder holding `file`; none
// when its parent has no last component or that name is not valid UTF-8.
// Pure.
std::optional<std::string> lower_parent_folder_name(const ScannedFile& file);

// Whether the candidate is similar to the reference: never the reference
// item itself (same index); otherwise the lower-case extensions must be
// equal (two files without one are), and with `same_folder` the
// candidate's lower_parent_folder_name must equal `reference_folder`, both
// absent counting as equal and one absent as different. An empty
// `reference_folder` counts as absent, as lower_parent_folder_name gives
// none rather than "". Pure.
bool is_similar_file(std::size_t reference_index, const ScannedFile& reference, bool same_folder,
                     const std::optional<std::string>& reference_folder, std::size_t candidate_index,
                     const ScannedFile& candidate);

}  // namespace ordanex
