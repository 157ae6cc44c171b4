#pragma once
// What the caller allows the built-in classification to do.

#include <cstdint>

namespace ordanex {

// Built by the analysis from the settings; copied freely, read only.
struct ClassifyOptions {
  // Byte limit of the text sample the content rules read from a text-like
  // file; the analysis clamps it to 1024..1,048,576.
  std::uint64_t content_sample_bytes = 16384;
  // Allows the text validation and the content keyword rules.
  bool read_content = true;
  // Allows subcategories at all; when false the result has none and the
  // name and content rules are not run.
  bool use_subcategories = true;
  bool operator==(const ClassifyOptions&) const = default;
};

}  // namespace ordanex
