#pragma once
// Small previews of picture files for the plan table.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ordanex {

inline constexpr std::uint64_t kThumbnailMaxFileBytes = 16ull * 1024 * 1024;
inline constexpr std::uint64_t kThumbnailMaxPixelBytes = 512ull * 1024 * 1024;

// A preview of the picture at `path` as "data:image/jpeg;base64,..." (a
// baseline JPEG at quality 75, at most 96 pixels on its longer side, sized
// by thumbnail_size), or none. Nothing is cached and nothing is logged.
//
// None, in this order of checks, when:
//  - the name's extension, lower-cased, is not jpg, jpeg, png, gif, bmp,
//    webp, ico or svg (the disk is not touched);
//  - the path is not a regular file (following links; a folder, a FIFO or
//    a device is never read, and opening never blocks), cannot be read, or
//    holds more than 16 MiB;
//  - the content is not PNG, JPEG, GIF, WebP or BMP by its leading bytes
//    (whatever the extension says: ICO and SVG content are never decoded);
//  - the header declares a picture whose decoded pixels would take more
//    than 512 MiB (4 bytes a pixel, 3 for JPEG), checked before decoding;
//  - the file is cut short (picture_is_complete), or decoding or encoding
//    fails (corrupt data).
// An animation gives its first frame; an embedded orientation is not
// applied; an alpha channel is dropped without blending (transparent areas
// show the colour stored under them); grey pictures stay grey.
//
// Thread-safe. At most four previews are read and decoded at once across
// the process; further callers wait for a turn.
std::optional<std::string> make_thumbnail_data_url(const std::filesystem::path& path);

// Whether the extension of the last component of `path` is one a preview
// is tried for. Pure.
bool has_thumbnail_extension(const std::filesystem::path& path);

}  // namespace ordanex
