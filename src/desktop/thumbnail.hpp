#pragma once
// Small previews of picture files for the plan table.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ordanex {

inline constexpr std::uint64_t kThumbnailMaxFileBytes = 16ull * 1024 * 1024;
// Bounds all one decode allocates, besides the file's own bytes.
inline constexpr std::uint64_t kThumbnailMaxPixelBytes = 512ull * 1024 * 1024;

// A preview of the picture at `path` as "data:image/jpeg;base64,..." (a
// baseline JPEG at quality 75, at most 96 pixels on its longer side, sized
// by thumbnail_size), or none. Nothing is cached and nothing is logged.
//
// None, in this order of checks, when:
//  - the name's extension, lower-cased, is not jpg, jpeg, png, gif, bmp,
//    webp, ico or svg (the disk is not touched);
//  - the path is not a regular file (following links; a folder, a FIFO or
//    a device is never read, and opening never blocks), cannot be read,
//    holds more than 16 MiB, or grew while it was read (only as many bytes
//    as it holds are read);
//  - the content is not PNG, JPEG, GIF, WebP or BMP by its leading bytes
//    (whatever the extension says: ICO and SVG content are never decoded);
//  - decoding would allocate more than 512 MiB: counted from the header
//    before anything is decoded, for what that kind's decoder really holds
//    (a full-size RGBA picture for PNG and BMP, more for GIF, a lossless
//    WebP's pixels, a progressive JPEG's coefficients, every frame of an
//    animated WebP), and for JPEG enforced by the decoder as well; the
//    full-size RGB pixels alone over 512 MiB are refused too;
//  - the file is cut short (picture_is_complete), or decoding or encoding
//    fails (corrupt data).
// The decoded picture is shrunk straight to the preview, each preview pixel
// the average of the pixels it covers (JPEG and WebP are first reduced
// while they decode), so no full-size copy is ever made. An animation gives
// its first frame; an
// embedded orientation is not applied; transparent pictures are laid over
// white; grey pictures stay grey.
//
// Thread-safe. At most four previews are read and decoded at once across
// the process; further callers wait for a turn.
std::optional<std::string> make_thumbnail_data_url(const std::filesystem::path& path);

// As above with `max_decode_bytes` in place of 512 MiB: lets a test check
// what a decode allocates against a bound at a size it can afford.
std::optional<std::string> make_thumbnail_data_url(const std::filesystem::path& path, std::uint64_t max_decode_bytes);

// Whether the extension of the last component of `path` is one a preview
// is tried for. Pure.
bool has_thumbnail_extension(const std::filesystem::path& path);

}  // namespace ordanex
