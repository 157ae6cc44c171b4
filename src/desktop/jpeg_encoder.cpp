/*
 * Encodes raw 8-bit grey or RGB rows into an in-memory baseline JPEG. encode_baseline_jpeg checks
 * the arguments, installs the jumping error handler and lets compress drive libjpeg. compress
 * calls setjmp itself, so a fatal error lands back in its own frame. On either path the compressor
 * is then destroyed and the buffer libjpeg allocated is freed; it is copied into a string only on
 * success.
 */
#include "desktop/jpeg_encoder.hpp"

#include <cstdlib>

#include "desktop/libjpeg_errors.hpp"

namespace ordanex {
namespace {

// Plain C state only between setjmp and a longjmp: no destructor is skipped.
bool compress(jpeg_compress_struct& cinfo, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
              std::size_t stride, int components, int quality, unsigned char** out, unsigned long* out_size) {
  auto* errors = reinterpret_cast<JpegErrorJump*>(cinfo.err);
  if (setjmp(errors->jump) != 0) return false;
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, out_size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Row n starts n * stride bytes in, so padding after width * components bytes is skipped. The
    // const_cast only suits libjpeg's row type.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<std::size_t>(cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

std::optional<std::string> encode_baseline_jpeg(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                                std::size_t stride, int components, int quality) {
  if (width == 0 || height == 0 || (components != 1 && components != 3)) return std::nullopt;
  jpeg_compress_struct cinfo{};
  JpegErrorJump errors{};
  use_jpeg_error_jump(reinterpret_cast<j_common_ptr>(&cinfo), errors);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool done = compress(cinfo, pixels, width, height, stride, components, quality, &buffer, &size);
  jpeg_destroy_compress(&cinfo);
  std::optional<std::string> encoded;
  // buffer is still null if the jump came before jpeg_mem_dest ran, so that case gives none too.
  if (done && buffer != nullptr) encoded.emplace(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return encoded;
}

}  // namespace ordanex
