#include "desktop/jpeg_decoder.hpp"

#include "desktop/libjpeg_errors.hpp"

namespace ordanex {
namespace {

std::uint64_t scaled_side(std::uint64_t side, unsigned n) { return (side * n + 7) / 8; }

// CMYK stored inverted (0 is full ink) to RGB, in place of the first three
// of every four bytes.
void cmyk_to_rgb(const JSAMPLE* cmyk, std::uint8_t* rgb, std::uint32_t width) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const unsigned k = cmyk[4 * x + 3];
    for (int c = 0; c < 3; ++c) rgb[3 * x + c] = static_cast<std::uint8_t>(cmyk[4 * x + c] * k / 255);
  }
}

// Plain C state only between setjmp and a longjmp, apart from `out`, whose
// buffer is sized before any decoding call that can jump and is only
// written through its data pointer.
bool decompress(jpeg_decompress_struct& cinfo, std::string_view bytes, std::uint32_t min_width,
                std::uint32_t min_height, std::uint64_t max_bytes, RgbPicture& out) {
  auto* errors = reinterpret_cast<JpegErrorJump*>(cinfo.err);
  if (setjmp(errors->jump) != 0) return false;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (std::uint64_t{cinfo.image_width} * cinfo.image_height * 3 > max_bytes) return false;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  unsigned n = 1;
  while (n < 8 && (scaled_side(cinfo.image_width, n) < min_width || scaled_side(cinfo.image_height, n) < min_height)) {
    ++n;
  }
  cinfo.scale_num = n;
  cinfo.scale_denom = 8;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_calc_output_dimensions(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  const std::uint64_t out_bytes = std::uint64_t{out.width} * out.height * 3;
  const std::uint64_t row_bytes = std::uint64_t{out.width} * 4;
  if (out_bytes + row_bytes >= max_bytes) return false;
  // libjpeg counts all it allocates against this and fails, rather than
  // spill to disk, when a progressive picture's coefficients do not fit.
  cinfo.mem->max_memory_to_use = static_cast<long>(max_bytes - out_bytes - row_bytes);
  out.pixels.resize(out_bytes);
  JSAMPROW row = static_cast<JSAMPROW>((*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                                 static_cast<std::size_t>(row_bytes)));
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    std::uint8_t* target = out.pixels.data() + std::size_t{cinfo.output_scanline} * out.width * 3;
    if (cmyk) {
      jpeg_read_scanlines(&cinfo, &row, 1);
      cmyk_to_rgb(row, target, out.width);
    } else {
      JSAMPROW direct = target;
      jpeg_read_scanlines(&cinfo, &direct, 1);
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

std::optional<RgbPicture> decode_jpeg_scaled(std::string_view bytes, std::uint32_t min_width, std::uint32_t min_height,
                                             std::uint64_t max_bytes) {
  jpeg_decompress_struct cinfo{};
  JpegErrorJump errors{};
  use_jpeg_error_jump(reinterpret_cast<j_common_ptr>(&cinfo), errors);
  RgbPicture picture;
  const bool done = decompress(cinfo, bytes, min_width, min_height, max_bytes, picture);
  jpeg_destroy_decompress(&cinfo);
  if (!done || picture.width == 0 || picture.height == 0) return std::nullopt;
  return picture;
}

}  // namespace ordanex
