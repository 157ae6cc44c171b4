#include "classifier/signature_sniffer.hpp"

#include "classifier/signature_formats.hpp"

namespace ordanex {

std::optional<SniffedFormat> sniff_signature(std::string_view head) {
  using namespace signature;
  if (head.size() > kSignatureBytes) head = head.substr(0, kSignatureBytes);
  for (auto check : {sniff_iso_media, sniff_riff, sniff_ogg, sniff_zip, sniff_matroska}) {
    if (auto format = check(head)) return describe(*format);
  }
  for (const Magic& magic : plain_magics()) {
    if (has_at(head, magic.offset, magic.bytes)) return describe(magic.format);
  }
  if (auto format = sniff_guarded(head)) return describe(*format);
  return std::nullopt;
}

}  // namespace ordanex
