#pragma once
// Telling a file's format from its first bytes.

#include <cstddef>
#include <optional>
#include <string_view>

namespace ordanex {

// Bytes read from the start of a file for sniffing: enough for every
// signature we know, and one read per file.
inline constexpr std::size_t kSignatureBytes = 8192;

// A recognised format. Both texts are constants of the program.
struct SniffedFormat {
  std::string_view mime;       // "image/jpeg"; formats that could hold several kinds get a name no category claims
  std::string_view extension;  // the format's usual extension, lower case, without the dot ("jpg")
  bool operator==(const SniffedFormat&) const = default;
};

// The format whose signature `head` (the first bytes of a file, possibly
// empty or shorter than kSignatureBytes) carries, or nothing. Binary
// signatures only: plain text, XML, HTML, JSON and other text formats are
// never reported, so text-like files keep the kind their extension gives.
// Weak signatures count only with their header checks (an "MZ" needs its
// PE header, an MPEG transport stream several sync bytes). Pure, allocates
// nothing; safe from any thread.
std::optional<SniffedFormat> sniff_signature(std::string_view head);

}  // namespace ordanex
