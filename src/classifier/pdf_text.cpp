/*
 * Extracts a PDF's text through the pooled helper, after cheap checks that can avoid a request.
 * Both extract_pdf_text overloads first reject a file whose scanned size or current size exceeds
 * kMaxPdfBytes. They then require "%PDF-" within the first kilobyte and hand the open descriptor
 * to ask_pdf_text_helper. The helper's outcome becomes text or nothing, and sizes and faults are
 * logged under the content log target. The helper program is a path set by
 * set_pdf_text_helper_program and read under a mutex; an empty path means the helper beside the
 * running executable.
 */
#include "classifier/pdf_text.hpp"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "classifier/content_log.hpp"
#include "classifier/pdf_helper_pool.hpp"
#include "classifier/pdf_text_protocol.hpp"
#include "fs/read_file.hpp"

namespace ordanex {
namespace {

namespace protocol = pdf_text_protocol;

constexpr std::string_view kHelperName = "ordanex-pdf-text";

// PDF readers look for the header within the first kilobyte; a file
// without one (an empty file named .pdf) holds no text to extract.
constexpr std::size_t kHeaderWindow = 1024;

std::mutex helper_mutex;
std::filesystem::path configured_helper;  // guarded by helper_mutex; empty: next to the executable

// Resolves /proc/self/exe. If that fails, the empty parent leaves a bare relative helper name.
std::filesystem::path helper_beside_executable() {
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path() : executable.parent_path()) / kHelperName;
}

void log_too_large(const std::filesystem::path& path, std::uint64_t size) {
  log::debug(kContentLogTarget, "skipping large PDF", {log::field("path", path.string()), log::field("size", size)});
}

void log_parser_fault(const std::filesystem::path& path) {
  log::warn(kContentLogTarget, "PDF parser terminated unexpectedly, file skipped in content analysis",
            {log::field("path", path.string())});
}

// Drops a character the output cap cut in two, so the text ends cleanly.
void drop_cut_character(std::string& text) {
  // Walks back over at most three continuation bytes (10xxxxxx) to where the last character
  // starts, then drops that character if it is not complete, valid UTF-8. For text ending in E2
  // 82, lead stops on E2, the check fails and both bytes are removed.
  auto is_continuation = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; };
  std::size_t lead = text.size();
  while (lead > 0 && text.size() - lead < 3 && is_continuation(text[lead - 1])) --lead;
  // An empty text, or one made only of continuation bytes, is left as it is.
  if (lead == 0) return;
  --lead;  // where the last character starts
  if (!is_valid_utf8(std::string_view(text).substr(lead))) text.resize(lead);
}

// Invalid bytes are replaced by the lossy decode. Text that is blank after decoding counts as no
// text.
std::optional<std::string> usable_text(std::string text) {
  std::string decoded = decode_utf8_lossy(text);
  if (is_blank(decoded)) return std::nullopt;
  return decoded;
}

// The scan may be older than the file: its size now decides, and the
// helper's bounded read covers growth after this point.
bool too_large_now(const ReadOnlyFile& file) {
  // A negative st_size is treated as 0.
  const auto size_now = static_cast<std::uint64_t>(std::max<off_t>(file.info.st_size, 0));
  if (size_now <= kMaxPdfBytes) return false;
  log_too_large(file.path, size_now);
  return true;
}

// The helper's text for the open `file` whose first kilobyte is `start`.
std::optional<std::string> text_from_helper(const ReadOnlyFile& file, std::string_view start,
                                            const PdfTextHelper& helper, FileSystem& fs) {
  // The header may appear anywhere in the window, not only at offset 0. Without it the helper is
  // never asked.
  if (start.find("%PDF-") == std::string_view::npos) return std::nullopt;
  const std::filesystem::path& path = file.path;
  ChildOutcome outcome = ask_pdf_text_helper(helper.program, file.fd.get(), helper.time_limit, helper.max_output_bytes);
  // Only kExitText and capped output yield text, and kExitNoText returns nothing silently.
  // kExitTooLarge logs the current size, or kMaxPdfBytes + 1 when fstat fails. Any other exit
  // status, a crash or a timeout is logged as a parser fault.
  switch (outcome.end) {
    case ChildOutcome::End::kNotStarted:
      log::warn(kContentLogTarget, "failed to start PDF text helper",
                {log::field("path", path.string()), log::field("helper", helper.program.string()),
                 log::field("error", SourceError::from_errno(outcome.code).text())});
      return std::nullopt;
    case ChildOutcome::End::kOutputCapped:
      drop_cut_character(outcome.output);
      return usable_text(std::move(outcome.output));
    case ChildOutcome::End::kExited:
      if (outcome.code == protocol::kExitText) return usable_text(std::move(outcome.output));
      if (outcome.code == protocol::kExitNoText) return std::nullopt;
      if (outcome.code == protocol::kExitTooLarge) {
        auto info = fs.fstat(file.fd.get());
        log_too_large(path, info ? static_cast<std::uint64_t>(info->st_size) : kMaxPdfBytes + 1);
        return std::nullopt;
      }
      break;
    case ChildOutcome::End::kSignalled:
    case ChildOutcome::End::kTimedOut: break;
  }
  log_parser_fault(path);
  return std::nullopt;
}

}  // namespace

// Thread-safe. An empty path restores the default helper beside the executable.
void set_pdf_text_helper_program(std::filesystem::path program) {
  std::lock_guard lock(helper_mutex);
  configured_helper = std::move(program);
}

PdfTextHelper pdf_text_helper() {
  std::filesystem::path program;
  {
    std::lock_guard lock(helper_mutex);
    program = configured_helper;
  }
  // The default is resolved on every call, outside the lock.
  if (program.empty()) program = helper_beside_executable();
  // Only program is set here; the other fields keep their member defaults.
  return PdfTextHelper{.program = std::move(program)};
}

std::optional<std::string> extract_pdf_text(const std::filesystem::path& path, std::uint64_t scanned_size,
                                            const PdfTextHelper& helper, FileSystem& fs) {
  // The scan's size is checked first, so an oversized file is skipped without being opened.
  if (scanned_size > kMaxPdfBytes) {
    log_too_large(path, scanned_size);
    return std::nullopt;
  }
  // The file is opened once. The same descriptor is measured, read for the header and passed to
  // the helper, so every check concerns one open file.
  auto file = open_regular_readonly(path, fs);
  if (!file) return std::nullopt;
  if (too_large_now(*file)) return std::nullopt;
  auto start = read_range(*file, 0, kHeaderWindow, fs);
  if (!start) return std::nullopt;
  return text_from_helper(*file, *start, helper, fs);
}

// For a file already open with its first bytes read. substr keeps at most kHeaderWindow bytes and
// clamps when head.bytes is shorter.
std::optional<std::string> extract_pdf_text(const FileHead& head, std::uint64_t scanned_size,
                                            const PdfTextHelper& helper, FileSystem& fs) {
  if (scanned_size > kMaxPdfBytes) {
    log_too_large(head.file.path, scanned_size);
    return std::nullopt;
  }
  if (too_large_now(head.file)) return std::nullopt;
  return text_from_helper(head.file, std::string_view(head.bytes).substr(0, kHeaderWindow), helper, fs);
}

}  // namespace ordanex
