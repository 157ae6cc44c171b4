/*
 * Runs the format checks in a fixed order and returns the first match: the ISO media and ZIP
 * checks, which may read further through the FileWindow, then RIFF, Ogg and Matroska, then the
 * plain magic table, and the header-guarded weak signatures last. sniff_signature passes no file,
 * so only the head is seen.
 */
#include "classifier/signature_sniffer.hpp"

#include "classifier/signature_formats.hpp"

namespace ordanex {
namespace {

std::optional<SniffedFormat> sniff(std::string_view head, const FileBytes* more) {
  using namespace signature;
  // Longer buffers are clipped to kSignatureBytes, so the answer is what the first 8 KiB alone
  // give.
  if (head.size() > kSignatureBytes) head = head.substr(0, kSignatureBytes);
  FileWindow file(head, more);
  if (auto format = sniff_iso_media(head, file)) return describe(*format);
  if (auto format = sniff_zip(head, file)) return describe(*format);
  for (auto check : {sniff_riff, sniff_ogg, sniff_matroska}) {
    if (auto format = check(head)) return describe(*format);
  }
  for (const Magic& magic : plain_magics()) {
    if (has_at(head, magic.offset, magic.bytes)) return describe(magic.format);
  }
  if (auto format = sniff_guarded(head)) return describe(*format);
  return std::nullopt;
}

}  // namespace

std::optional<SniffedFormat> sniff_signature(std::string_view head) { return sniff(head, nullptr); }

std::optional<SniffedFormat> sniff_file_signature(std::string_view head, const FileBytes& file) {
  return sniff(head, &file);
}

}  // namespace ordanex
