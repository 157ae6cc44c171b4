#pragma once
// The verdict for one file: category, subcategory, confidence and reasons.

#include <string>

#include "base/optional_text.hpp"
#include "classifier/reason_list.hpp"

namespace ordanex {

struct Classification {
  ReasonList reasons;                 // in the order the steps added them
  OptionalText subcategory;           // a folder below the category folder
  OptionalText detected_mime;         // from signature sniffing
  OptionalText extension_mismatch;    // the extension the content shows, without the dot
  std::string category_id = "other";  // one of the 19 built-in ids
  float confidence = 0.25f;
  bool is_sensitive = false;
  bool operator==(const Classification&) const = default;
};

}  // namespace ordanex
