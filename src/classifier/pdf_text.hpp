#pragma once
// The text of a PDF document's first pages, from a helper process.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "classifier/file_head.hpp"
#include "fs/file_system.hpp"

namespace ordanex {

// Largest PDF whose text is extracted (inclusive): bounds what one worker
// holds in memory for a PDF.
inline constexpr std::uint64_t kMaxPdfBytes = 64ull * 1024 * 1024;
// Pages whose text is extracted, from the first.
inline constexpr int kPdfTextPages = 3;

// The helper program that parses PDFs (ordanex-pdf-text) and the bounds put
// on the text of one document.
struct PdfTextHelper {
  std::filesystem::path program;
  // A helper that takes longer over one document is killed and counts as a
  // parser fault.
  std::chrono::milliseconds time_limit{15'000};
  // Text beyond this is dropped (cut at a character boundary) and the helper
  // stopped; three pages of real documents stay far below it.
  std::size_t max_output_bytes = 16 * 1024 * 1024;
};

// Makes `program` the helper every later call of pdf_text_helper() names.
// Meant for start-up; thread-safe.
void set_pdf_text_helper_program(std::filesystem::path program);
// The helper set at start-up, or else "ordanex-pdf-text" in the folder of the
// running executable, with the default bounds. Thread-safe.
PdfTextHelper pdf_text_helper();

// The text of the first three pages of the PDF at `path`, in page order, as
// the parser joins them; nothing when the text is empty or only white space.
// `scanned_size` is the size the scan recorded: above kMaxPdfBytes the file
// is not opened (DEBUG "skipping large PDF"). A file that has since grown
// past the limit is refused the same way, by its size when opened or by the
// helper reading no more than kMaxPdfBytes + 1 bytes. A file without the
// "%PDF-" header in its first kilobyte (an empty one too) gives nothing
// without asking the helper. Only regular files are read, and never with
// blocking. The helper gets the open file, never its name; one helper
// process serves many documents in turn (ask_pdf_text_helper). A crash, a
// hang past the time limit or an unexpected exit of the helper gives WARN
// "PDF parser terminated unexpectedly, file skipped in content analysis" and
// ends that helper only: the next document gets a fresh one. A document the
// parser rejects, one without pages and an unreadable file give nothing
// without an event. Never fails towards the caller. Thread-safe: concurrent
// calls use different helpers.
std::optional<std::string> extract_pdf_text(const std::filesystem::path& path, std::uint64_t scanned_size,
                                            const PdfTextHelper& helper, FileSystem& fs = real_file_system());

// The same for a PDF already opened and read from its start: `head` holds at
// least its first kilobyte or the whole file, so the file is neither opened
// nor read again before the helper gets it.
std::optional<std::string> extract_pdf_text(const FileHead& head, std::uint64_t scanned_size,
                                            const PdfTextHelper& helper, FileSystem& fs = real_file_system());

}  // namespace ordanex
