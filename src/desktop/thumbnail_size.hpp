#pragma once
// The size a picture is shrunk to for its preview.

#include <cstdint>

namespace ordanex {

inline constexpr std::uint32_t kThumbnailBox = 96;

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The preview size of a `width` x `height` picture (both at least 1): the
// picture itself when its longer side is at most 96; otherwise the box
// max(side x s, 1) with s = 96 / longer side, both in single precision and
// cut to integers, and the picture fitted into that box keeping its aspect
// ratio (ratio in double precision, sides rounded half away from zero, at
// least 1). The cut can make the longer side a little short of 96: 1000 x
// 333 gives 93 x 31. Pure.
PixelSize thumbnail_size(std::uint32_t width, std::uint32_t height);

}  // namespace ordanex
