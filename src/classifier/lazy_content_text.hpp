#pragma once
// A file's head and content text, each read on first use and kept, so the
// signature, the text checks, the built-in content rules and the user's
// content rules share one open file and one read (a PDF is parsed once, not
// twice).

#include <cstdint>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "classifier/file_head.hpp"
#include "classifier/pdf_text.hpp"
#include "fs/file_system.hpp"
#include "scanner/scanned_file.hpp"

namespace ordanex {

// Not thread-safe: one instance belongs to the one worker classifying the
// file. Holds the file open (once head() has run) until it is destroyed.
class LazyContentText {
 public:
  LazyContentText(const ScannedFile& file, std::uint64_t sample_bytes, const PdfTextHelper& pdf_helper, FileSystem& fs);
  // As above, starting from a head the caller already read: it must be what
  // read_file_head(file.path, kSignatureBytes) gives (bytes and `whole`
  // alike), and head() hands it out without opening the file again.
  LazyContentText(const ScannedFile& file, Result<FileHead> head, std::uint64_t sample_bytes,
                  const PdfTextHelper& pdf_helper, FileSystem& fs);

  // The file opened once, with its first kSignatureBytes (read_file_head);
  // the error when it cannot be opened as a regular file or read. Opens and
  // reads the file only on the first call; logs nothing.
  const Result<FileHead>& head();

  // What read_text_sample(file.path, limit) gives, from the head's open file
  // (no second open, no read when the head already holds the bytes). When
  // the head could not be had, read_text_sample itself tries again, with
  // its events.
  std::optional<std::string> text_sample(std::uint64_t limit);

  // The text `extract_content_text` gives for the file; none for an
  // unreadable, binary or oversized one. Computed at most once, from the
  // head's open file when there is one.
  const std::optional<std::string>& get();

 private:
  std::optional<std::string> read_text();

  const ScannedFile& file_;
  std::uint64_t sample_bytes_;
  const PdfTextHelper& pdf_helper_;
  FileSystem& fs_;
  std::optional<Result<FileHead>> head_;
  bool read_ = false;
  std::optional<std::string> text_;
};

}  // namespace ordanex
