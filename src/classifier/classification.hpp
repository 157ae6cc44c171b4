#pragma once
// The verdict for one file: category, subcategory, confidence and reasons.

#include <optional>
#include <string>
#include <vector>

namespace ordanex {

struct Classification {
  std::vector<std::string> reasons;               // in the order the steps added them
  std::optional<std::string> subcategory;         // a folder below the category folder
  std::optional<std::string> detected_mime;       // from signature sniffing
  std::optional<std::string> extension_mismatch;  // the extension the content shows, without the dot
  std::string category_id = "other";              // one of the 19 built-in ids
  float confidence = 0.25f;
  bool is_sensitive = false;
  bool operator==(const Classification&) const = default;
};

}  // namespace ordanex
