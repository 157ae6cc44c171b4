#pragma once
// What the first bytes of a picture file say: its kind and its size in
// pixels, read without decoding anything.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ordanex {

enum class PictureKind { kPng, kJpeg, kGif, kWebp, kBmp };

// The kind by the file's leading bytes (never its name): PNG 89 50 4E 47 0D
// 0A 1A 0A, JPEG FF D8 FF, GIF "GIF87a"/"GIF89a", WebP "RIFF" ? ? ? ?
// "WEBP", BMP "BM". None for anything else. Pure.
std::optional<PictureKind> sniff_picture_kind(std::string_view bytes);

struct PictureHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool grey = false;        // a grey PNG or a one-component JPEG
  int jpeg_components = 0;  // JPEG only: 1 grey, 3 colour, 4 CMYK
  // GIF only: the largest frame (frames may reach beyond the screen), and
  // whether a frame is disposed of by restoring what was under it.
  std::uint64_t largest_frame_pixels = 0;
  bool restores_previous = false;
  // WebP only: pixels coded losslessly (VP8L) in the still picture or any
  // frame, an alpha plane beside lossy pixels, and the number of frames (1
  // for a still picture).
  bool lossless = false;
  bool alpha_plane = false;
  std::uint32_t frames = 1;
};

// The picture size the header of `bytes` (the whole file) declares: PNG
// IHDR; the first JPEG frame header; the GIF logical screen, with its
// frames as far as the file holds them; the WebP VP8, VP8L or VP8X header,
// with the kind and number of its frames; the BMP information header (a
// negative height means top-down). None when the header is missing, cut
// short or declares a zero size. Pure.
std::optional<PictureHeader> read_picture_header(PictureKind kind, std::string_view bytes);

// Whether `bytes` hold the whole picture as far as its structure tells: the
// PNG chunks run to IEND; a JPEG has its end-of-image marker after its
// first scan; a WebP file is as long as its RIFF header says; a BMP holds
// the length its file header gives and, uncompressed, every pixel row.
// GIF is left to the decoder, which refuses a cut one. The decoder fills a
// picture cut short with grey or transparency instead of failing, so this
// is checked first. Pure.
bool picture_is_complete(PictureKind kind, std::string_view bytes);

}  // namespace ordanex
