#pragma once
// The size labels shown beside files ("512 B", "1.5 MB").

#include <cstdint>
#include <string>

namespace ordanex {

// Below 1024: the number and " B". Otherwise the size divided by 1024 (in
// double) until it is below 1024 or is in TB, with one decimal rounded to
// the nearest tenth of the binary value (exact ties go to even: 1280 gives
// "1.2 KB"), a blank and KB, MB, GB or TB. 1048575 gives "1024.0 KB"; every
// size of 1024 TB or more stays in TB. Pure; thread-safe.
std::string format_size(std::uint64_t bytes);

}  // namespace ordanex
