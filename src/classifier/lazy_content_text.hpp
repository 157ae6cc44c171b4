#pragma once
// A file's content text, read on first use and kept, so the built-in
// content rules and the user's content rules share one read (a PDF is
// parsed once, not twice).

#include <cstdint>
#include <optional>
#include <string>

#include "classifier/content_text.hpp"
#include "classifier/pdf_text.hpp"
#include "fs/file_system.hpp"
#include "scanner/scanned_file.hpp"

namespace ordanex {

// Not thread-safe: one instance belongs to the one worker classifying the file.
class LazyContentText {
 public:
  LazyContentText(const ScannedFile& file, std::uint64_t sample_bytes, const PdfTextHelper& pdf_helper, FileSystem& fs)
      : file_(file), sample_bytes_(sample_bytes), pdf_helper_(pdf_helper), fs_(fs) {}

  // The text `extract_content_text` gives for the file; none for an
  // unreadable, binary or oversized one. Reads the file at most once.
  const std::optional<std::string>& get() {
    if (!read_) {
      text_ = extract_content_text(file_.path, file_.extension, file_.size, sample_bytes_, pdf_helper_, fs_);
      read_ = true;
    }
    return text_;
  }

 private:
  const ScannedFile& file_;
  std::uint64_t sample_bytes_;
  const PdfTextHelper& pdf_helper_;
  FileSystem& fs_;
  bool read_ = false;
  std::optional<std::string> text_;
};

}  // namespace ordanex
