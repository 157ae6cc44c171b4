/*
 * Reads the size and format traits of a PNG, JPEG, GIF, WebP or BMP file from its header bytes
 * without decoding pixels, and judges whether a buffer holds the whole file. sniff_picture_kind
 * picks the kind from the file's signature. read_picture_header and picture_is_complete then
 * dispatch on that kind to per-format parsers that share the byte readers below. The parsers
 * compare offsets with the buffer size before reading and give none or false on a short or
 * inconsistent header. sized turns a zero side into none.
 */
#include "desktop/picture_header.hpp"

#include <algorithm>
#include <cstdlib>

namespace ordanex {
namespace {

// Widened from unsigned char, so bytes above 0x7F are not sign-extended and the shifts below work
// on 32 bits.
std::uint32_t byte_at(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
std::uint32_t be16(std::string_view b, std::size_t i) { return byte_at(b, i) << 8 | byte_at(b, i + 1); }
// The wider readers are built from le16/be16 halves. None checks bounds: each caller makes sure
// the bytes it reads lie inside b.
std::uint32_t be32(std::string_view b, std::size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }
std::uint32_t le16(std::string_view b, std::size_t i) { return byte_at(b, i) | byte_at(b, i + 1) << 8; }
std::uint32_t le24(std::string_view b, std::size_t i) { return le16(b, i) | byte_at(b, i + 2) << 16; }
std::uint32_t le32(std::string_view b, std::size_t i) { return le16(b, i) | le16(b, i + 2) << 16; }

// grey marks a single colour channel; a zero width or height gives none.
std::optional<PictureHeader> sized(std::uint32_t width, std::uint32_t height, bool grey = false) {
  if (width == 0 || height == 0) return std::nullopt;
  return PictureHeader{width, height, grey};
}

// IHDR must come first: after the 8-byte signature come its length and then its type at 12, width
// at 16, height at 20 and colour type at 25. Types 0 and 4 are grey and grey with alpha.
std::optional<PictureHeader> png_header(std::string_view b) {
  if (b.size() < 26 || b.substr(12, 4) != "IHDR") return std::nullopt;
  const std::uint32_t colour_type = byte_at(b, 25);
  return sized(be32(b, 16), be32(b, 20), colour_type == 0 || colour_type == 4);
}

// Start-of-frame markers C0 to CF, leaving out C4 (Huffman tables), C8 (reserved) and CC
// (arithmetic conditioning).
bool is_frame_marker(std::uint32_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments after SOI up to the first frame header, whose height is at i+5, width at i+7
// and component count at i+9. A stray non-FF byte, a scan or EOI reached first, or running off the
// end gives none.
std::optional<PictureHeader> jpeg_header(std::string_view b) {
  std::size_t i = 2;
  while (i + 1 < b.size()) {
    if (byte_at(b, i) != 0xFF) return std::nullopt;
    const std::uint32_t marker = byte_at(b, i + 1);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    // TEM, RSTn and SOI stand alone, with no length field.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
      i += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA || i + 4 > b.size()) return std::nullopt;
    const std::uint32_t length = be16(b, i + 2);
    if (is_frame_marker(marker)) {
      if (i + 10 > b.size()) return std::nullopt;
      auto header = sized(be16(b, i + 7), be16(b, i + 5), byte_at(b, i + 9) == 1);
      if (header) header->jpeg_components = static_cast<int>(byte_at(b, i + 9));
      return header;
    }
    // A length under 2 cannot count its own two bytes, so the segment is refused rather than
    // walked.
    if (length < 2) return std::nullopt;
    // Example: an APP0 at i=2 with length 16 puts the next marker at 2 + 2 + 16 = 20.
    i += 2 + length;
  }
  return std::nullopt;
}

// The frames of a GIF: the largest one's pixels and whether one is disposed
// of by restoring the previous picture. Walks the blocks as far as the file
// holds them.
void read_gif_frames(std::string_view b, PictureHeader& header) {
  const std::uint32_t flags = byte_at(b, 10);
  // The global colour table follows the 13-byte screen descriptor when bit 0x80 is set and holds
  // 2^(size+1) three-byte entries. For example, flags 0x80 give 3 << 1 = 6 bytes, so the blocks
  // start at 19.
  std::size_t i = 13 + ((flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0);
  // Each data block is a length byte and that many bytes, up to a zero.
  auto skip_blocks = [&b](std::size_t at) {
    while (at < b.size() && byte_at(b, at) != 0) at += 1 + byte_at(b, at);
    // The result is just past the zero terminator and may lie beyond b, which ends the outer loop.
    return at + 1;
  };
  while (i < b.size()) {
    const std::uint32_t introducer = byte_at(b, i);
    if (introducer == 0x21 && i + 1 < b.size()) {  // extension
      // In a graphic control extension, byte i+3 holds the packed fields; disposal method 3 (bits
      // 2 to 4) restores the previous picture.
      if (byte_at(b, i + 1) == 0xF9 && i + 3 < b.size() && ((byte_at(b, i + 3) >> 2) & 7) == 3) {
        header.restores_previous = true;
      }
      i = skip_blocks(i + 2);
    } else if (introducer == 0x2C && i + 10 <= b.size()) {  // image descriptor
      // The frame's width and height follow its left and top offsets. The 64-bit product keeps
      // 65535 x 65535 from overflowing.
      const std::uint64_t pixels = std::uint64_t{le16(b, i + 5)} * le16(b, i + 7);
      header.largest_frame_pixels = std::max(header.largest_frame_pixels, pixels);
      const std::uint32_t local = byte_at(b, i + 9);
      // Skips the 10-byte descriptor and any local colour table, which is sized like the global
      // one.
      i += 10 + ((local & 0x80) != 0 ? 3u << ((local & 7) + 1) : 0);
      i = skip_blocks(i + 1);  // after the LZW minimum code size
    } else {
      return;  // the trailer, or something no decoder reads further
    }
  }
}

std::optional<PictureHeader> gif_header(std::string_view b) {
  if (b.size() < 13) return std::nullopt;
  // The screen's sides are at 6 and 8. Frames are read only when both are nonzero.
  auto header = sized(le16(b, 6), le16(b, 8));
  if (header) read_gif_frames(b, *header);
  return header;
}

// VP8X: the chunks after it say how the picture is coded and how many
// frames an animation has.
void read_webp_chunks(std::string_view b, PictureHeader& header) {
  std::uint32_t frames = 0;
  // Chunks start after RIFF, its size and WEBP. Each is a 4-byte type and a 4-byte length, then
  // data padded to an even length.
  std::size_t i = 12;
  while (i + 8 <= b.size()) {
    const std::string_view type = b.substr(i, 4);
    const std::uint64_t length = le32(b, i + 4);
    if (type == "VP8L") header.lossless = true;
    if (type == "ALPH") header.alpha_plane = true;
    if (type == "ANMF") {
      ++frames;
      // A frame holds its own chunks after 16 bytes of placement.
      if (i + 24 + 4 <= b.size() && b.substr(i + 24, 4) == "VP8L") header.lossless = true;
      if (i + 24 + 12 <= b.size() && b.substr(i + 24, 4) == "ALPH") {
        // next is where the chunk after ALPH begins, moved up to an even offset. Example: ANMF at
        // i=30 with an 11-byte ALPH gives 30 + 24 + 8 + 11 = 73, checked at 74.
        const std::uint64_t next = i + 24 + 8 + le32(b, i + 28);
        if (next + (next % 2) + 4 <= b.size() && b.substr(next + (next % 2), 4) == "VP8L") header.lossless = true;
      }
    }
    // A 5-byte chunk takes 8 + 5 + 1 = 14 bytes. A declared length past the end moves i beyond b
    // and stops the walk.
    i += 8 + length + (length % 2);
  }
  // A VP8X file without ANMF chunks counts as one frame.
  header.frames = std::max<std::uint32_t>(frames, 1);
}

std::optional<PictureHeader> webp_header(std::string_view b) {
  // 30 bytes cover the furthest fixed read below, byte 29, the end of both the VP8 height and the
  // VP8X canvas height.
  if (b.size() < 30) return std::nullopt;
  const std::string_view chunk = b.substr(12, 4);
  const std::size_t data = 20;
  if (chunk == "VP8 ") {
    // A lossy keyframe has the start code 9D 01 2A after its 3-byte frame tag, then 14-bit sides
    // whose top two scale bits are masked off.
    if (byte_at(b, data + 3) != 0x9D || byte_at(b, data + 4) != 0x01 || byte_at(b, data + 5) != 0x2A) {
      return std::nullopt;
    }
    return sized(le16(b, data + 6) & 0x3FFF, le16(b, data + 8) & 0x3FFF);
  }
  if (chunk == "VP8L") {
    if (byte_at(b, data) != 0x2F) return std::nullopt;
    // After the 0x2F signature come width-1 and height-1, 14 bits each, lowest bits first; a 1 x 1
    // picture stores 0 and 0.
    const std::uint32_t bits = le32(b, data + 1);
    auto header = sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    if (header) header->lossless = true;
    return header;
  }
  if (chunk == "VP8X") {
    // The canvas width-1 and height-1 are 24-bit values after four bytes of flags and reserved
    // space.
    auto header = sized(le24(b, data + 4) + 1, le24(b, data + 7) + 1);
    if (header) read_webp_chunks(b, *header);
    return header;
  }
  return std::nullopt;
}

std::optional<PictureHeader> bmp_header(std::string_view b) {
  if (b.size() < 26) return std::nullopt;
  const std::uint32_t info_size = le32(b, 14);
  // A 12-byte core header stores unsigned 16-bit sides; longer headers store signed 32-bit ones.
  if (info_size == 12) return sized(le16(b, 18), le16(b, 20));
  const auto width = static_cast<std::int32_t>(le32(b, 18));
  const auto height = static_cast<std::int32_t>(le32(b, 22));
  // A negative height marks a top-down bitmap, so only its magnitude is used. INT32_MIN has no
  // positive int32 counterpart for std::abs.
  if (width <= 0 || height == INT32_MIN) return std::nullopt;
  return sized(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(std::abs(height)));
}

// Each chunk is a length, a type, data and a CRC, so it takes 12 + length bytes. IEND carries no
// data, so meeting its header with 12 bytes on hand means the last chunk is whole.
bool png_complete(std::string_view b) {
  std::size_t i = 8;
  while (i + 12 <= b.size()) {
    const std::uint64_t length = be32(b, i);
    if (b.substr(i + 4, 4) == "IEND") return true;
    i += 12 + length;
  }
  return false;
}

bool jpeg_complete(std::string_view b) {
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (byte_at(b, i) != 0xFF) return false;
    const std::uint32_t marker = byte_at(b, i + 1);
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      i += 2;
      continue;
    }
    // EOI before any scan leaves no picture data.
    if (marker == 0xD9) return false;
    // Entropy-coded data has no length field, so the file counts as whole once an EOI marker
    // appears anywhere after SOS.
    if (marker == 0xDA) return b.find("\xFF\xD9", i + 2) != std::string_view::npos;
    i += 2 + be16(b, i + 2);
  }
  return false;
}

bool bmp_complete(std::string_view b) {
  if (b.size() < 26) return false;
  const std::uint64_t declared_size = le32(b, 2);
  // The file size declared at byte 2 must fit within the buffer.
  if (declared_size > b.size()) return false;
  const std::uint32_t info_size = le32(b, 14);
  const auto header = bmp_header(b);
  if (!header) return false;
  std::uint64_t bits_per_pixel = 0;
  std::uint32_t compression = 0;
  if (info_size == 12) {
    bits_per_pixel = le16(b, 24);
  } else {
    if (b.size() < 34) return false;
    bits_per_pixel = le16(b, 28);
    compression = le32(b, 30);
  }
  if (compression != 0 && compression != 3) return true;  // run-length data: its length is not known ahead
  // Rows are padded to 4 bytes. Example: 10 pixels at 24 bits make 240 bits, and (240 + 31) / 32 *
  // 4 gives 32 bytes.
  const std::uint64_t row_bytes = (bits_per_pixel * header->width + 31) / 32 * 4;
  // Pixel data starts at the offset stored at byte 10.
  return le32(b, 10) + row_bytes * header->height <= b.size();
}

}  // namespace

bool picture_is_complete(PictureKind kind, std::string_view b) {
  switch (kind) {
    case PictureKind::kPng: return png_complete(b);
    case PictureKind::kJpeg: return jpeg_complete(b);
    // A GIF buffer of any length counts as complete.
    case PictureKind::kGif: return true;
    // The RIFF size at byte 4 counts everything after the first 8 bytes.
    case PictureKind::kWebp: return b.size() >= 8 && static_cast<std::uint64_t>(le32(b, 4)) + 8 <= b.size();
    case PictureKind::kBmp: return bmp_complete(b);
  }
  // Reached only for a value outside the enumerators.
  return false;
}

std::optional<PictureKind> sniff_picture_kind(std::string_view b) {
  // JPEG needs SOI plus the FF of the next marker, and RIFF must name WEBP at byte 8.
  if (b.starts_with("\x89PNG\r\n\x1A\n")) return PictureKind::kPng;
  if (b.starts_with("\xFF\xD8\xFF")) return PictureKind::kJpeg;
  if (b.starts_with("GIF89a") || b.starts_with("GIF87a")) return PictureKind::kGif;
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return PictureKind::kWebp;
  if (b.starts_with("BM")) return PictureKind::kBmp;
  return std::nullopt;
}

std::optional<PictureHeader> read_picture_header(PictureKind kind, std::string_view b) {
  switch (kind) {
    case PictureKind::kPng: return png_header(b);
    case PictureKind::kJpeg: return jpeg_header(b);
    case PictureKind::kGif: return gif_header(b);
    case PictureKind::kWebp: return webp_header(b);
    case PictureKind::kBmp: return bmp_header(b);
  }
  return std::nullopt;
}

}  // namespace ordanex
