#pragma once
// The beginning of a file, read as text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fs/file_system.hpp"

namespace ordanex {

// Reads at most `byte_limit` bytes from the start of the regular file at
// `path` and gives them as UTF-8 text: a leading byte order mark dropped,
// invalid or cut sequences replaced by U+FFFD. Gives nothing for an empty
// file, a limit of 0, or a sample with a zero byte in its first 1024 bytes
// (a binary file). A file that cannot be opened (also a FIFO, device or
// folder, refused at once without waiting) or read gives nothing and a DEBUG
// event; never fails towards the caller. The sample buffer starts at no more
// than 64 KiB. Thread-safe: each call opens and closes its own file.
std::optional<std::string> read_text_sample(const std::filesystem::path& path, std::uint64_t byte_limit,
                                            FileSystem& fs = real_file_system());

// The text a sample of a file's first bytes gives, by the same rules as
// read_text_sample: nothing for an empty sample or one with a zero byte in
// its first 1024 bytes; a leading byte order mark dropped; invalid or cut
// sequences replaced by U+FFFD. Pure.
std::optional<std::string> text_from_sample(std::string_view sample);
// The same, keeping the sample's own buffer when it is valid UTF-8 already.
std::optional<std::string> text_from_sample(std::string&& sample);

}  // namespace ordanex
