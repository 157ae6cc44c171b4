#pragma once
// A user rule: files whose name, extension, path or content holds the
// rule's text get the rule's category.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ordanex {

// What a rule's pattern is compared with. The numbering is the order of the
// stored names.
enum class MatchKind : std::uint8_t {
  kFilenameContains,  // the file name
  kExtensionIs,       // the extension, leading dots of the pattern ignored
  kPathContains,      // the full path
  kContentContains,   // the content text, when a sample could be read
};

// "filenameContains", "extensionIs", "pathContains", "contentContains".
std::string_view match_kind_name(MatchKind kind);

// One user rule. Members are declared in the order of their JSON keys.
struct CustomRule {
  std::string id;       // UUID v4 given by the core when the rule is created
  std::string name;     // shown to the user and quoted in the reason; may be empty
  bool enabled = true;  // only enabled rules act
  MatchKind match_kind = MatchKind::kFilenameContains;
  std::string pattern;      // stored exactly as received
  std::string category_id;  // one of the 19 ids when saved by the user; any text in a hand-edited file
  std::optional<std::string> subcategory;
  bool sensitive = false;
  std::int32_t priority = 0;  // higher acts first; equal keeps list order
  bool operator==(const CustomRule&) const = default;
};

}  // namespace ordanex
