/*
 * Classifies the UTF-8 sequence at the start of the text, narrowing the second byte's range by
 * lead byte.
 */
#include "base/utf8_sequence.hpp"

namespace ordanex {

Utf8Step utf8_step(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {1, true};
  std::size_t length = 0;
  // Allowed range of the second byte; the later ones are always 80..BF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    // E0 and F0 raise the lower bound against overlong forms; ED and F4 lower the upper one
    // against surrogates and values above U+10FFFF. E0 80 gives {1, false}.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {i, false};
    const auto b = static_cast<unsigned char>(text[i]);
    const bool ok = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return {i, false};
  }
  return {length, true};
}

}  // namespace ordanex
