/*
 * Computes a picture's preview size in two steps: a single-precision scale forms a box, then an
 * exact double-precision ratio fits the picture into that box.
 */
#include "desktop/thumbnail_size.hpp"

#include <algorithm>
#include <cmath>

namespace ordanex {

PixelSize thumbnail_size(std::uint32_t width, std::uint32_t height) {
  const float scale = std::min(static_cast<float>(kThumbnailBox) / static_cast<float>(std::max(width, height)), 1.0f);
  if (scale == 1.0f) return {width, height};
  const auto box_width = static_cast<std::uint32_t>(std::max(static_cast<float>(width) * scale, 1.0f));
  const auto box_height = static_cast<std::uint32_t>(std::max(static_cast<float>(height) * scale, 1.0f));
  // For 1000 x 333, the height 31.97 is cut to 31, so the ratio is 31/333 and the width rounds
  // from 93.09 to 93.
  const double ratio = std::min(static_cast<double>(box_width) / static_cast<double>(width),
                                static_cast<double>(box_height) / static_cast<double>(height));
  const auto fit = [ratio](std::uint32_t side) {
    return static_cast<std::uint32_t>(std::max(std::round(static_cast<double>(side) * ratio), 1.0));
  };
  return {fit(width), fit(height)};
}

}  // namespace ordanex
