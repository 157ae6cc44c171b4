#pragma once
// Full Unicode lower case, quick for the common all-ASCII text.

#include <string>
#include <string_view>

namespace ordanex {

// Equal to to_lower(text) (ICU, root locale) for every input; ASCII-only
// texts, where full lower-casing maps only A-Z, skip the conversion to
// UTF-16 and back. Pure; thread-safe.
std::string lower_case(std::string_view text);

}  // namespace ordanex
