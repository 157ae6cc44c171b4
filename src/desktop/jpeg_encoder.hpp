#pragma once
// Baseline JPEG encoding of 8-bit pictures with libjpeg-turbo.

#include <cstdint>
#include <optional>
#include <string>

namespace ordanex {

// Encodes `height` rows of `width` pixels, each row `stride` bytes apart in
// `pixels`, as a baseline JPEG at `quality` (standard tables scaled for it,
// 4:2:0 chroma). `components` is 3 (RGB) or 1 (grey). None when libjpeg
// reports an error. Thread-safe (no shared state).
std::optional<std::string> encode_baseline_jpeg(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                                std::size_t stride, int components, int quality);

}  // namespace ordanex
