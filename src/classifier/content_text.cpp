/*
 * Chooses how to get a file's content text from its extension alone. "pdf" goes to
 * extract_pdf_text with the recorded size and the helper, and a text extension goes to
 * read_text_sample capped at sample_bytes. Any other extension returns no text without a call on
 * the file system.
 */
#include "classifier/content_text.hpp"

#include "classifier/extension_lookup.hpp"
#include "classifier/text_sample.hpp"

namespace ordanex {

std::optional<std::string> extract_content_text(const std::filesystem::path& path, std::string_view extension,
                                                std::uint64_t size, std::uint64_t sample_bytes,
                                                const PdfTextHelper& pdf_helper, FileSystem& fs) {
  // Tested before the text extensions, so "pdf" always takes the PDF path.
  if (extension == "pdf") return extract_pdf_text(path, size, pdf_helper, fs);
  if (is_text_extension(extension)) return read_text_sample(path, sample_bytes, fs);
  return std::nullopt;
}

std::optional<std::string> extract_content_text(const std::filesystem::path& path, std::string_view extension,
                                                std::uint64_t size, std::uint64_t sample_bytes) {
  // Only PDFs need the helper; the others skip finding it.
  if (extension != "pdf") return extract_content_text(path, extension, size, sample_bytes, PdfTextHelper{});
  return extract_content_text(path, extension, size, sample_bytes, pdf_text_helper());
}

}  // namespace ordanex
