/*
 * Reads up to a byte limit from the start of a regular file in fixed-size chunks, then turns the
 * bytes into text. text_from_sample rejects empty samples and those with a zero byte early on,
 * drops a leading UTF-8 byte order mark, and replaces invalid sequences. The view overload always
 * builds a new string. The rvalue overload hands back the caller's buffer when the bytes are
 * already valid UTF-8.
 */
#include "classifier/text_sample.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "base/app_error.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "classifier/content_log.hpp"
#include "fs/read_file.hpp"

namespace ordanex {
namespace {

// A zero byte this early marks a binary file; later ones are kept as text.
constexpr std::size_t kBinaryWindow = 1024;
// Size of each read and cap on the first reservation, so a large limit does not allocate its full
// size up front. A limit of 150000 reads 65536, 65536, then 18928 bytes.
constexpr std::size_t kChunk = 64 * 1024;
// The three bytes of a UTF-8 byte order mark.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::optional<std::string> read_text_sample(const std::filesystem::path& path, std::uint64_t byte_limit,
                                            FileSystem& fs) {
  auto file = open_regular_readonly(path, fs);
  if (!file) {
    log::debug(kContentLogTarget, "failed to open text file",
               {log::field("path", path.string()), log::field("error", content_error_text(file.error()))});
    return std::nullopt;
  }

  std::string sample;
  sample.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(byte_limit, kChunk)));
  // Grows the buffer by up to one chunk, reads into the new space, then shrinks it to the bytes
  // actually read. A short but nonzero read keeps the loop going.
  while (sample.size() < byte_limit) {
    const std::size_t filled = sample.size();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(byte_limit - filled, kChunk));
    sample.resize(filled + want);
    auto n = fs.read(file->fd.get(), std::as_writable_bytes(std::span(sample.data() + filled, want)));
    if (!n) {
      log::debug(kContentLogTarget, "failed to read content sample",
                 {log::field("path", path.string()), log::field("error", SourceError::from_errno(n.error()).text())});
      return std::nullopt;
    }
    sample.resize(filled + *n);
    // Zero bytes read means end of file.
    if (*n == 0) break;
  }

  return text_from_sample(std::move(sample));
}

std::optional<std::string> text_from_sample(std::string_view sample) {
  if (sample.empty()) return std::nullopt;
  // Only the first 1024 bytes are checked: a zero at index 1023 rejects the sample, while one at
  // index 1024 is kept.
  if (sample.substr(0, kBinaryWindow).find('\0') != std::string_view::npos) return std::nullopt;
  if (sample.starts_with(kByteOrderMark)) sample.remove_prefix(kByteOrderMark.size());
  return decode_utf8_lossy(sample);
}

std::optional<std::string> text_from_sample(std::string&& sample) {
  std::string_view view = sample;
  if (view.empty()) return std::nullopt;
  if (view.substr(0, kBinaryWindow).find('\0') != std::string_view::npos) return std::nullopt;
  const bool mark = view.starts_with(kByteOrderMark);
  if (mark) view.remove_prefix(kByteOrderMark.size());
  // Invalid input needs a repaired copy. Valid input only loses its mark in place and is moved out
  // without copying.
  if (!is_valid_utf8(view)) return decode_utf8_lossy(view);
  if (mark) sample.erase(0, kByteOrderMark.size());
  return std::move(sample);
}

}  // namespace ordanex
