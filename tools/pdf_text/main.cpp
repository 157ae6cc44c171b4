// ordanex-pdf-text: the text of a PDF document's first pages, for one
// document or, serving over a socket, for many in turn.
//
// Runs the PDF parser in a process of its own, so that a parser that crashes
// or loops on a malformed file takes down nothing but this process; the
// classifier bounds its time and its output. The protocol (arguments, input,
// output, exit status) is in classifier/pdf_text_protocol.hpp.

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Reads `fd` up to `limit` bytes, from its current offset or, with
// `positional`, from its first byte; false on a read error.
bool read_input(int fd, bool positional, std::string& data, std::size_t limit) {
  constexpr std::size_t kChunk = 1 << 20;
  while (data.size() < limit) {
    const std::size_t filled = data.size();
    const std::size_t want = std::min(kChunk, limit - filled);
    data.resize(filled + want);
    ssize_t n;
    do {
      n = positional ? ::pread(fd, data.data() + filled, want, static_cast<off_t>(filled))
                     : ::read(fd, data.data() + filled, want);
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

// The text of the document in `data`; kExitText, or kExitNoText with `text` empty.
int extract(const std::string& data, std::uint64_t page_limit, std::string& text) {
  if (data.empty()) return protocol::kExitNoText;
  poppler::set_debug_error_function(ignore_parser_messages, nullptr);
  // The document reads from `data` without copying it; `data` outlives it.
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
  if (!document || document->is_locked()) return protocol::kExitNoText;

  const int pages = document->pages();
  if (pages <= 0) return protocol::kExitNoText;
  for (int i = 0; i < pages && static_cast<std::uint64_t>(i) < page_limit; ++i) {
    std::unique_ptr<poppler::page> page(document->create_page(i));
    if (!page) {
      text.clear();
      return protocol::kExitNoText;
    }
    const poppler::byte_array utf8 = page->text().to_utf8();
    text.append(utf8.data(), utf8.size());
  }
  return protocol::kExitText;
}

// The status and text for the document readable from `fd`.
int extract_from(int fd, bool positional, std::uint64_t max_input_bytes, std::uint64_t page_limit, std::string& text) {
  std::string data;
  if (!read_input(fd, positional, data, static_cast<std::size_t>(max_input_bytes) + 1)) return protocol::kExitNoText;
  if (data.size() > max_input_bytes) return protocol::kExitTooLarge;
  return extract(data, page_limit, text);
}

int run_once(std::uint64_t max_input_bytes, std::uint64_t page_limit) {
  std::string text;
  const int status = extract_from(STDIN_FILENO, false, max_input_bytes, page_limit, text);
  if (status != protocol::kExitText) return status;
  return write_all(text) ? protocol::kExitText : protocol::kExitNoText;
}

// The next request: true with `fd` the document (-1 when the request carried
// none), false at end of file or on an error of the socket.
bool next_request(int& fd) {
  fd = -1;
  char byte = 0;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  iovec io{&byte, 1};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(STDIN_FILENO, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int received = -1;
      std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      if (fd < 0) {
        fd = received;
      } else {
        ::close(received);  // one document per request
      }
    }
  }
  return true;
}

int serve(std::uint64_t max_input_bytes, std::uint64_t page_limit) {
  int fd = -1;
  while (next_request(fd)) {
    std::string text;
    int status = protocol::kExitNoText;
    if (fd >= 0) {
      status = extract_from(fd, true, max_input_bytes, page_limit, text);
      ::close(fd);
    }
    if (status != protocol::kExitText) text.clear();
    const std::string header = std::to_string(status) + " " + std::to_string(text.size()) + "\n";
    if (!write_all(header) || !write_all(text)) return protocol::kExitNoText;
  }
  return protocol::kExitText;
}

}  // namespace

int main(int argc, char** argv) {
  const bool serving = argc == 4 && std::string_view(argv[1]) == protocol::kServeFlag;
  const int first = serving ? 2 : 1;
  std::uint64_t max_input_bytes = 0;
  std::uint64_t page_limit = 0;
  // The input size must fit the parser's int length.
  if (argc != first + 2 || !parse_number(argv[first], max_input_bytes) || !parse_number(argv[first + 1], page_limit) ||
      max_input_bytes >= static_cast<std::uint64_t>(INT32_MAX)) {
    return protocol::kExitBadArguments;
  }
  // _exit: the parser's caches are the operating system's to free, and a
  // leak checker built into the helper must not turn a good run into a fault.
  ::_exit(serving ? serve(max_input_bytes, page_limit) : run_once(max_input_bytes, page_limit));
}
