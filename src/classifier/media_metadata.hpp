#pragma once
// What photos, songs and films say about themselves: camera, capture date,
// pixel size, artist, album and title.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "classifier/file_head.hpp"

namespace ordanex {

// Every field is absent when the file does not provide it. A record from a
// photo never has artist, album or title; one from a song or film never has
// the other four. An empty text is a tag item that is there but empty.
struct MediaMetadata {
  std::optional<std::string> camera_model;    // EXIF Model, as written
  std::optional<std::string> artist;          // track artist
  std::optional<std::string> album;           // album title
  std::optional<std::string> title;           // track title
  std::optional<std::uint32_t> pixel_width;   // EXIF PixelXDimension
  std::optional<std::uint32_t> pixel_height;  // EXIF PixelYDimension
  // EXIF DateTimeOriginal: a wall-clock time with no zone, to the second.
  std::optional<std::chrono::local_seconds> captured_at;
  bool operator==(const MediaMetadata&) const = default;
};

// The metadata of the file at `path`, chosen by `extension` alone (lower-
// cased here, without the dot): EXIF for photos and camera raw files (jpg,
// heic, tif, nef, dng ...), the main tag for audio (mp3, flac, m4a ...),
// the main tag or else the first tag for video (mp4, mkv, mov ...). Any
// other extension gives an empty record without opening the file. Opens
// only regular files, never waiting on a FIFO or device. Never fails and
// never logs: whatever cannot be read stays absent. Keeps no state; safe
// from any thread, each call opens and closes its own file. A photo costs
// one open, one fstat, usually one read of its first 64 KiB, and one close.
MediaMetadata extract_metadata(const std::filesystem::path& path, std::string_view extension);

// The same for a file already open with its first bytes read (the
// classification's head): those bytes are used as they are, and whatever
// else is needed is read through the same descriptor; the file is never
// opened again. `head` must describe the file from its first byte.
MediaMetadata extract_metadata(const FileHead& head, std::string_view extension);

// Whether `extension` (any case, without the dot) is one extract_metadata
// reads EXIF for: photos and camera raw files.
bool is_photo_extension(std::string_view extension);

// The EXIF capture time (`captured_at`) of the photo at `path`, read as
// extract_metadata reads it. A file whose extension is no photo's (songs
// and films carry no capture time) gives nothing without being opened.
std::optional<std::chrono::local_seconds> read_capture_time(const std::filesystem::path& path,
                                                            std::string_view extension);

}  // namespace ordanex
