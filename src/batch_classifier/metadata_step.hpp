#pragma once
// What a file's embedded metadata adds to its classification.

#include <optional>
#include <string>

#include "classifier/classification.hpp"
#include "classifier/media_metadata.hpp"

namespace ordanex {

// Whether the metadata step could change `classification` at all: only a
// file of category audio, images or videos without a subcategory. Lets the
// caller skip reading the file otherwise.
bool metadata_can_help(const Classification& classification);

// The subcategory the metadata offers for the classification's category:
// audio the artist, else the album; images the camera model; videos the
// title, else the artist. A blank tag (empty or white space only) counts as
// absent: it would name a folder "Unnamed" and raise the confidence for
// nothing.
std::optional<std::string> metadata_subcategory(const Classification& classification, const MediaMetadata& metadata);

// When the classification has no subcategory and the metadata offers one:
// sets it, raises the confidence by 0.1 up to 0.98 and appends "Detected
// from file metadata". Otherwise changes nothing.
void apply_metadata(Classification& classification, const MediaMetadata& metadata);

}  // namespace ordanex
