#pragma once
// What an extension says about a file: its category, and whether it is text.

#include <optional>
#include <string_view>

namespace ordanex {

// A hit in the extension table. Both texts are constants of the program;
// a caller that keeps them past the program's tables copies nothing.
struct ExtensionCategory {
  std::string_view category_id;                 // one of the 18 ids other than "other"
  std::optional<std::string_view> subcategory;  // a display name used as a folder, when the key has one
};

// `key` is the extension as the scanner records it: lower case, without the
// dot. The match is exact and case-sensitive over the whole key, never
// trimmed, lower-cased or split at dots, so "JPG", "" and "tar.gz" give
// nothing. Pure: allocates nothing, time bounded by the key's length; safe
// from any thread.
std::optional<ExtensionCategory> category_for_extension(std::string_view key);

// True when files with extension `key` are expected to hold text; the same
// exact matching as category_for_extension. Every text extension is also a
// key of the extension table.
bool is_text_extension(std::string_view key);

}  // namespace ordanex
