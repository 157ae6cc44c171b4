#pragma once
// Telling a file's format from its first bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

// Reads of a file beyond its head, for the formats whose kind lies further
// in than the first 8 KiB.
struct FileBytes {
  std::uint64_t size = 0;  // the file's size
  // Up to `length` bytes from `offset`: fewer only at the end of the file,
  // nothing when the read fails.
  std::function<std::optional<std::string>(std::uint64_t offset, std::size_t length)> read;
};

// Most reads, and most bytes in one read, that sniff_file_signature makes.
inline constexpr int kDeepReads = 12;
inline constexpr std::size_t kDeepReadBytes = 256 * 1024;

// As sniff_signature, and where the head leaves the kind open, a bounded
// look further into the file: ISO media (MP4 and relatives with a generic
// brand) is told by the track handlers of its "moov" box wherever it lies,
// walking the top-level boxes and seeking over "mdat"; a ZIP file by the
// entry names of its central directory at the end (office documents whose
// content-types part is not near the start). At most kDeepReads reads of at
// most kDeepReadBytes each; a failed or short read leaves what the head told.
std::optional<SniffedFormat> sniff_file_signature(std::string_view head, const FileBytes& file);

}  // namespace ordanex
