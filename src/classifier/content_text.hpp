#pragma once
// The text content analysis works on.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "classifier/pdf_text.hpp"
#include "fs/file_system.hpp"

namespace ordanex {

// The text of a file for content analysis, by its `extension` (as the
// scanner records it: lower case, no dot, empty when there is none):
// - "pdf": the text of its first three pages (extract_pdf_text with `size`,
//   the size the scan recorded, and `pdf_helper`);
// - a text extension: read_text_sample with `sample_bytes` as its limit;
// - anything else: nothing, and the file is not touched.
// Never fails towards the caller: every problem ends in no text, at most
// with a log event. Thread-safe; calls share nothing.
std::optional<std::string> extract_content_text(const std::filesystem::path& path, std::string_view extension,
                                                std::uint64_t size, std::uint64_t sample_bytes,
                                                const PdfTextHelper& pdf_helper, FileSystem& fs = real_file_system());

// As above with the helper configured at start-up (pdf_text_helper()).
std::optional<std::string> extract_content_text(const std::filesystem::path& path, std::string_view extension,
                                                std::uint64_t size, std::uint64_t sample_bytes);

}  // namespace ordanex
