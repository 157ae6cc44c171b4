#pragma once
// A file that already stands, byte for byte, where the plan would put its
// twin: copying or moving the twin there again would only make a numbered
// duplicate.

#include <cstdint>
#include <string_view>

#include "fs/file_system.hpp"

namespace ordanex {

// The note of an item left out because its twin stands at its destination.
inline constexpr std::string_view kIdenticalAtDestination = "An identical file is already at the destination";

// Whether `destination` is a regular file (not a link) of `source_size`
// bytes whose content equals that of the regular file `source`. Reads the
// two files only when the sizes agree, and stops at the first difference.
// Anything that cannot be read or looked up counts as different. Never
// writes.
bool is_identical_twin(std::string_view source, std::uint64_t source_size, std::string_view destination,
                       FileSystem& fs);

}  // namespace ordanex
