// ordanex-pdf-text: the text of a PDF document's first pages.
//
// Runs the PDF parser in a process of its own, so that a parser that crashes
// or loops on a malformed file takes down nothing but this process; the
// classifier bounds its time and its output. The protocol (arguments, input,
// output, exit status) is in classifier/pdf_text_protocol.hpp.

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "classifier/pdf_text_protocol.hpp"

namespace {

namespace protocol = ordanex::pdf_text_protocol;

bool parse_number(std::string_view text, std::uint64_t& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Reads standard input up to `limit` bytes; false on a read error.
bool read_input(std::string& data, std::size_t limit) {
  constexpr std::size_t kChunk = 1 << 20;
  while (data.size() < limit) {
    const std::size_t filled = data.size();
    const std::size_t want = std::min(kChunk, limit - filled);
    data.resize(filled + want);
    ssize_t n;
    do {
      n = ::read(STDIN_FILENO, data.data() + filled, want);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    data.resize(filled + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  return true;
}

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ignore_parser_messages(const std::string&, void*) {}

int run(std::uint64_t max_input_bytes, std::uint64_t page_limit) {
  std::string data;
  if (!read_input(data, static_cast<std::size_t>(max_input_bytes) + 1)) return protocol::kExitNoText;
  if (data.size() > max_input_bytes) return protocol::kExitTooLarge;
  if (data.empty()) return protocol::kExitNoText;

  poppler::set_debug_error_function(ignore_parser_messages, nullptr);
  // The document reads from `data` without copying it; `data` outlives it.
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
  if (!document || document->is_locked()) return protocol::kExitNoText;

  const int pages = document->pages();
  if (pages <= 0) return protocol::kExitNoText;
  std::string text;
  for (int i = 0; i < pages && static_cast<std::uint64_t>(i) < page_limit; ++i) {
    std::unique_ptr<poppler::page> page(document->create_page(i));
    if (!page) return protocol::kExitNoText;
    const poppler::byte_array utf8 = page->text().to_utf8();
    text.append(utf8.data(), utf8.size());
  }
  return write_all(text) ? protocol::kExitText : protocol::kExitNoText;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t max_input_bytes = 0;
  std::uint64_t page_limit = 0;
  // The input size must fit the parser's int length.
  if (argc != 3 || !parse_number(argv[1], max_input_bytes) || !parse_number(argv[2], page_limit) ||
      max_input_bytes >= static_cast<std::uint64_t>(INT32_MAX)) {
    return protocol::kExitBadArguments;
  }
  // _exit: the parser's caches are the operating system's to free, and a
  // leak checker built into the helper must not turn a good run into a fault.
  ::_exit(run(max_input_bytes, page_limit));
}
