#pragma once
// The readers behind extract_metadata; used by it and its tests only.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "classifier/descriptor_reader.hpp"
#include "classifier/media_metadata.hpp"
#include "fs/read_file.hpp"

namespace ordanex {

// EXIF of the open regular file `reader` reads: camera model, capture date and
// pixel size from the main image's IFDs (IFD0 and the Exif IFD, never the
// thumbnail's). The container is told by content. Empty on any failure.
MediaMetadata read_exif_metadata(DescriptorReader& reader);

// Whether the file `reader` reads is a HEIF container (HEIC, AVIF and other
// HEIF brands) by its first bytes.
bool is_heif_content(DescriptorReader& reader);

// The TIFF structure (from its byte-order mark) of the Exif item that
// belongs to the primary picture of the HEIF file `reader` reads, through
// libheif. None when the file cannot be parsed, has no Exif item, or the
// item holds no TIFF header.
std::optional<std::string> read_heif_exif(DescriptorReader& reader);

// Artist, album and title from the open regular file `reader` reads, whose format
// is told by `extension` (lower case, no dot), then by content. The tag kind native to
// the format is used; when the file has none, a video (`first_tag_fallback`)
// uses its first tag, an audio file gives an empty record.
MediaMetadata read_tag_metadata(DescriptorReader& reader, std::string_view extension, bool first_tag_fallback);

// Artist, album and title of a film in a container TagLib has no reader
// for (Matroska, WebM, QuickTime, AVI, FLV, Ogg) from the open regular file
// `file`, through libavformat: the container's tags, for Ogg else the first
// stream's comments. Another format, a damaged file or no such tags give an
// empty record.
MediaMetadata read_container_tags(const ReadOnlyFile& file);

// "2021:06:05 14:03:09" (after removing double quotes at both ends): every
// field a number, the whole text used, a real calendar date and time of day.
std::optional<std::chrono::local_seconds> parse_exif_date_time(std::string_view text);

}  // namespace ordanex
