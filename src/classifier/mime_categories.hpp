#pragma once
// What a sniffed format means for a file's category and extension.

#include <optional>
#include <string_view>

namespace ordanex {

// The category id (one of the built-in ids) a sniffed MIME type belongs to,
// or nothing for a type no category claims. Exact, case-sensitive
// comparison. Pure; safe from any thread.
std::optional<std::string_view> category_for_mime(std::string_view mime);

// True for the container formats whose signature also begins files of other
// kinds (an office document is a ZIP file): their signature never
// contradicts an extension.
bool is_container_mime(std::string_view mime);

// True when a file named with `file_extension` whose content shows the
// format usually named `detected_extension` needs no correction: the texts
// are equal, or the pair is one of the known spellings of one format (jpg
// and jpeg, tif and tiff, mpg and vob ...). A TIFF signature is accepted for
// every camera raw extension of the images category, since most raw formats
// are TIFF inside. Both in lower case, without the dot. Pure.
bool extensions_equivalent(std::string_view file_extension, std::string_view detected_extension);

}  // namespace ordanex
