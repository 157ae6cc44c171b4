/*
 * Reads a file's head and its text at most once each and caches both, so later checks reuse the
 * same open file and bytes. head() fills head_ on its first call. text_sample() and read_text()
 * both start from it, and get() caches read_text()'s result behind read_.
 */
#include "classifier/lazy_content_text.hpp"

#include <utility>

#include "base/log.hpp"
#include "classifier/content_log.hpp"
#include "classifier/content_text.hpp"
#include "classifier/extension_lookup.hpp"
#include "classifier/signature_sniffer.hpp"
#include "classifier/text_sample.hpp"

namespace ordanex {

LazyContentText::LazyContentText(const ScannedFile& file, std::uint64_t sample_bytes, const PdfTextHelper& pdf_helper,
                                 FileSystem& fs)
    : file_(file), sample_bytes_(sample_bytes), pdf_helper_(pdf_helper), fs_(fs) {}

LazyContentText::LazyContentText(const ScannedFile& file, Result<FileHead> head, std::uint64_t sample_bytes,
                                 const PdfTextHelper& pdf_helper, FileSystem& fs)
    : file_(file), sample_bytes_(sample_bytes), pdf_helper_(pdf_helper), fs_(fs), head_(std::move(head)) {}

const Result<FileHead>& LazyContentText::head() {
  // An error is cached just like a success, so a file that fails to open is not retried by later
  // head() calls.
  if (!head_) head_.emplace(read_file_head(file_.path, kSignatureBytes, fs_));
  return *head_;
}

std::optional<std::string> LazyContentText::text_sample(std::uint64_t limit) {
  const Result<FileHead>& opened = head();
  // With no head, fall back to the path-based reader, which opens the file on its own.
  if (!opened) return read_text_sample(file_.path, limit, fs_);
  auto prefix = read_file_prefix(*opened, limit, fs_);
  if (!prefix) {
    log::debug(kContentLogTarget, "failed to read content sample",
               {log::field("path", file_.path), log::field("error", content_error_text(prefix.error()))});
    return std::nullopt;
  }
  return text_from_sample(std::move(*prefix));
}

const std::optional<std::string>& LazyContentText::get() {
  // read_ is kept apart from text_ because "no text" is itself a cached result; testing text_
  // instead would redo the read for every binary file.
  if (!read_) {
    text_ = read_text();
    read_ = true;
  }
  return text_;
}

std::optional<std::string> LazyContentText::read_text() {
  const std::string& extension = file_.extension;
  if (extension == "pdf") {
    // An oversized PDF goes by path, so it never makes head() open the file.
    if (file_.size > kMaxPdfBytes) return extract_pdf_text(file_.path, file_.size, pdf_helper_, fs_);  // not opened
    const Result<FileHead>& opened = head();
    if (!opened) return extract_pdf_text(file_.path, file_.size, pdf_helper_, fs_);
    return extract_pdf_text(*opened, file_.size, pdf_helper_, fs_);
  }
  // Text extensions yield only the first sample_bytes_ bytes; every other type yields no text.
  if (is_text_extension(extension)) return text_sample(sample_bytes_);
  return std::nullopt;
}

}  // namespace ordanex
