#pragma once
// Pictures of one colour written cheaply at any size, for the thumbnail
// tests and the thumbnail benchmark: large pictures in small files, the way
// a decoder's memory is put to the test.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>
// jpeglib.h needs stdio's FILE declared first.
#include <jpeglib.h>

namespace ordanex::fixtures {

inline std::string le16(std::uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
inline std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A picture filled with `rgba` (alpha ignored without `alpha`), saved by
// GdkPixbuf in `format` ("png", "jpeg", "bmp", "webp", "ico").
inline std::string pixbuf_picture(const char* format, int width, int height, bool alpha = false,
                                  std::uint32_t rgba = 0x3366CCFF) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  if (pixbuf == nullptr) return {};
  gdk_pixbuf_fill(pixbuf, rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) return {};
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

// A JPEG of one colour with every component at full resolution (no chroma
// subsampling), progressive or baseline: the progressive one is the kind a
// decoder must hold whole while it reads the scans. `cmyk`: four
// components, magenta ink only, as print workflows write them.
inline std::string flat_jpeg(std::uint32_t width, std::uint32_t height, bool progressive, bool cmyk = false) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  const int components = cmyk ? 4 : 3;
  cinfo.input_components = components;
  cinfo.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  for (int c = 0; c < components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const std::array<unsigned char, 4> colour =
      cmyk ? std::array<unsigned char, 4>{0, 255, 0, 0} : std::array<unsigned char, 4>{0x33, 0x66, 0xCC, 0};
  std::vector<unsigned char> row(std::size_t{width} * components);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = colour[i % components];
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

// An 8-bit run-length BMP of `width` x `height` whose data ends at once:
// every pixel is left undefined, which a decoder shows as transparent.
inline std::string run_length_bmp(std::uint32_t width, std::uint32_t height) {
  const std::string palette = le32(0x00CC6633) + le32(0x00FFFFFF);
  const std::string data = std::string("\x00\x01", 2);  // end of bitmap
  const std::uint32_t data_at = 14 + 40 + palette.size();
  std::string info = le32(40) + le32(width) + le32(height) + le16(1) + le16(8) + le32(1) + le32(data.size()) +
                     le32(2835) + le32(2835) + le32(2) + le32(0);
  return "BM" + le32(data_at + data.size()) + le32(0) + le32(data_at) + info + palette + data;
}

// A GIF89a of one frame filling its `width` x `height` screen with palette
// colour 0, compressed with LZW as any encoder does.
inline std::string flat_gif(std::uint32_t width, std::uint32_t height) {
  std::string gif = "GIF89a" + le16(width) + le16(height) +
                    std::string("\x80\x00\x00", 3)  // global table of two colours
                    + std::string("\x33\x66\xCC\xFF\xFF\xFF", 6) + "," + le16(0) + le16(0) + le16(width) +
                    le16(height) + std::string("\x00\x02", 2);  // no local table; minimum code size 2
  constexpr std::uint32_t kClear = 4, kEnd = 5;
  std::string codes;
  std::uint32_t bit_buffer = 0;
  int bits = 0;
  int code_size = 3;
  auto emit = [&](std::uint32_t code) {
    bit_buffer |= code << bits;
    bits += code_size;
    while (bits >= 8) {
      codes += static_cast<char>(bit_buffer & 0xFF);
      bit_buffer >>= 8;
      bits -= 8;
    }
  };
  std::unordered_map<std::uint32_t, std::uint32_t> table;  // (prefix << 8 | pixel) -> code
  std::uint32_t next = kEnd + 1;
  // Each code but the first after a clear adds an entry on the reader's
  // side one step later; the width grows as the reader's table does.
  auto emit_and_grow = [&](std::uint32_t code, std::uint32_t key) {
    emit(code);
    if (next < 4096) {
      table[key] = next++;
      if (next > (1u << code_size) && code_size < 12) ++code_size;
    }
  };
  emit(kClear);
  std::uint32_t prefix = 0;  // the first pixel, colour 0
  for (std::uint64_t i = 1; i < std::uint64_t{width} * height; ++i) {
    const std::uint32_t key = prefix << 8;  // every pixel is colour 0
    if (auto it = table.find(key); it != table.end()) {
      prefix = it->second;
      continue;
    }
    emit_and_grow(prefix, key);
    prefix = 0;
  }
  emit_and_grow(prefix, 0xFFFFFFFF);
  emit(kEnd);
  if (bits > 0) codes += static_cast<char>(bit_buffer & 0xFF);
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::string block = codes.substr(at, 255);
    gif += static_cast<char>(block.size()) + block;
  }
  return gif + std::string("\x00;", 2);
}

// The VP8L chunk of flat_lossless_webp.
inline std::string flat_vp8l_chunk(std::uint32_t width, std::uint32_t height, std::uint8_t red, std::uint8_t green,
                                   std::uint8_t blue, std::uint8_t alpha) {
  std::string data;
  std::uint64_t bit_buffer = 0;
  int bits = 0;
  auto put = [&](std::uint32_t value, int count) {
    bit_buffer |= std::uint64_t{value} << bits;
    bits += count;
    while (bits >= 8) {
      data += static_cast<char>(bit_buffer & 0xFF);
      bit_buffer >>= 8;
      bits -= 8;
    }
  };
  put(0x2F, 8);
  put(width - 1, 14);
  put(height - 1, 14);
  put(alpha != 0xFF, 1);
  put(0, 3);  // version
  put(0, 1);  // no transform
  put(0, 1);  // no colour cache
  put(0, 1);  // no meta prefix codes
  auto single_symbol = [&](std::uint8_t symbol) {
    put(1, 1);  // simple code
    put(0, 1);  // one symbol
    put(1, 1);  // of eight bits
    put(symbol, 8);
  };
  single_symbol(green);
  single_symbol(red);
  single_symbol(blue);
  single_symbol(alpha);
  single_symbol(0);  // distance code, never used
  if (bits > 0) data += static_cast<char>(bit_buffer & 0xFF);
  std::string chunk = "VP8L" + le32(data.size()) + data;
  if (data.size() % 2 != 0) chunk += '\0';
  return chunk;
}

// A lossless WebP (VP8L) of one colour: each channel's code has a single
// symbol, so the pixels take no bits at all and any size fits in a few
// bytes. `alpha` 0 is fully transparent.
inline std::string flat_lossless_webp(std::uint32_t width, std::uint32_t height, std::uint8_t red, std::uint8_t green,
                                      std::uint8_t blue, std::uint8_t alpha) {
  const std::string chunk = flat_vp8l_chunk(width, height, red, green, blue, alpha);
  return "RIFF" + le32(4 + chunk.size()) + "WEBP" + chunk;
}

// An animated WebP of `frames` frames, each a flat lossless picture filling
// the canvas.
inline std::string flat_animated_webp(std::uint32_t width, std::uint32_t height, std::uint32_t frames) {
  auto le24 = [](std::uint32_t v) { return le32(v).substr(0, 3); };
  std::string body = "WEBP";
  body += "VP8X" + le32(10) + std::string("\x12\0\0\0", 4) + le24(width - 1) + le24(height - 1);  // animation, alpha
  body += "ANIM" + le32(6) + std::string(6, '\0');
  const std::string frame = le24(0) + le24(0) + le24(width - 1) + le24(height - 1) + le24(100) + std::string(1, '\0') +
                            flat_vp8l_chunk(width, height, 0x33, 0x66, 0xCC, 0xFF);
  for (std::uint32_t i = 0; i < frames; ++i) body += "ANMF" + le32(frame.size()) + frame;
  return "RIFF" + le32(body.size()) + body;
}

}  // namespace ordanex::fixtures
