#pragma once
// Decoding JPEG pictures straight at a reduced size with libjpeg-turbo.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ordanex {

struct RgbPicture {
  std::vector<std::uint8_t> pixels;  // rows of width * 3 bytes, no padding
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decodes the JPEG in `bytes` as 8-bit RGB (grey and CMYK pictures too; CMYK
// is taken as stored inverted, as print workflows write it), scaled while
// decoding by the smallest factor n/8 (n from 1 to 8) that still gives at
// least `min_width` x `min_height`.
//
// Everything the decode allocates stays within `max_bytes`: libjpeg's own
// memory (for a progressive or multi-scan picture a whole-image buffer of
// coefficients, 2 bytes a pixel for each full-resolution component) and
// the scaled picture. None for a picture that cannot be decoded within it,
// a picture whose full-size RGB pixels alone would exceed it, or any
// decoding error. Data after the end of the entropy-coded data and minor
// corruption warnings are ignored, as picture viewers do. Thread-safe (no
// shared state), so several pictures decode in parallel.
std::optional<RgbPicture> decode_jpeg_scaled(std::string_view bytes, std::uint32_t min_width, std::uint32_t min_height,
                                             std::uint64_t max_bytes);

}  // namespace ordanex
