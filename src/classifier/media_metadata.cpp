/*
 * Reads photo, audio or video metadata for a file, choosing the reader by which of three extension
 * lists holds its lower-cased extension. An extension outside all three gives an empty
 * MediaMetadata without touching the file. The path overload opens the file itself; the FileHead
 * overload reuses the head's open file and prefetched bytes. is_photo_extension and
 * read_capture_time rely on the same grouping.
 */
#include "classifier/media_metadata.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "base/text.hpp"
#include "classifier/descriptor_reader.hpp"
#include "classifier/media_readers.hpp"
#include "fs/read_file.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kPhotoExtensions[] = {
    "jpeg", "jfif", "tiff", "heic", "heif", "avif", "jpg", "jpe", "tif", "dng", "cr2",
    "cr3",  "crw",  "nef",  "arw",  "orf",  "rw2",  "raf", "sr2", "srf", "pef", "kdc",
    "mrw",  "dcr",  "erf",  "3fr",  "mef",  "mos",  "nrw", "ptx", "rwl", "srw", "x3f",
};
constexpr std::string_view kAudioExtensions[] = {
    "wave", "flac", "opus", "aiff", "aifc", "alac", "mp3", "wav", "m4a", "ogg", "oga", "aac",
    "wma",  "aif",  "ape",  "m4b",  "m4r",  "dsf",  "dff", "wvp", "tak", "tta", "wv",
};
constexpr std::string_view kVideoExtensions[] = {
    "mp4v", "webm", "m2ts", "mp4", "m4v", "mkv", "mov", "avi", "wmv",
    "asf",  "flv",  "f4v",  "mts", "3gp", "3g2", "ogv", "vob", "qt",
};

// kNone never leaves this file: group_of_extension turns it into nullopt.
enum class Group { kNone, kPhoto, kAudio, kVideo };

template <std::size_t N>
bool holds(const std::string_view (&list)[N], std::string_view extension) {
  return std::ranges::find(list, extension) != std::end(list);
}

// The three lists share no entry, so the order of the tests does not change the result.
Group group_of(std::string_view extension) {
  if (holds(kPhotoExtensions, extension)) return Group::kPhoto;
  if (holds(kAudioExtensions, extension)) return Group::kAudio;
  if (holds(kVideoExtensions, extension)) return Group::kVideo;
  return Group::kNone;
}

// Extensions are short; an ASCII lower-casing on the stack spares the
// allocation of a general one. Longer ones belong to no group.
std::optional<Group> group_of_extension(std::string_view extension, std::string& lower) {
  lower.assign(extension);
  for (char& c : lower) {
    // A byte of 0x80 or more makes the fast loop give up. The whole original extension is then
    // lower-cased with to_lower, discarding the partly lowered copy, and the break stops the loop
    // over the replaced string.
    if (static_cast<unsigned char>(c) >= 0x80) {
      lower = to_lower(extension);
      break;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const Group group = group_of(lower);
  if (group == Group::kNone) return std::nullopt;
  return group;
}

MediaMetadata read_group(Group group, DescriptorReader& reader, const std::string& lower) {
  if (group == Group::kPhoto) return read_exif_metadata(reader);
  if (group == Group::kAudio) return read_tag_metadata(reader, lower, false);
  // Films in containers TagLib cannot read, or whose tags it does not know
  // (QuickTime's own), are read by the container reader.
  MediaMetadata meta = read_tag_metadata(reader, lower, true);
  // Any one of artist, album or title counts as a usable tag read. Only when all three are empty
  // is the container reader tried, and its result replaces the tag result entirely.
  if (meta.artist || meta.album || meta.title) return meta;
  return read_container_tags(reader.file());
}

}  // namespace

MediaMetadata extract_metadata(const std::filesystem::path& path, std::string_view extension) {
  std::string lower;
  const std::optional<Group> group = group_of_extension(extension, lower);
  // Unknown extensions return before any open.
  if (!group) return {};
  // The readers get a file already known to be regular, so a FIFO named
  // like a photo never blocks them.
  auto file = open_regular_readonly(path);
  if (!file) return {};
  DescriptorReader reader(*file, {});
  return read_group(*group, reader, lower);
}

bool is_photo_extension(std::string_view extension) {
  std::string lower;
  return group_of_extension(extension, lower) == Group::kPhoto;
}

std::optional<std::chrono::local_seconds> read_capture_time(const std::filesystem::path& path,
                                                            std::string_view extension) {
  std::string lower;
  if (group_of_extension(extension, lower) != Group::kPhoto) return std::nullopt;
  // The extension passed on is already lower-cased, so lowering it again leaves it unchanged, and
  // the photo group sends this call straight to the EXIF reader.
  return extract_metadata(path, lower).captured_at;
}

MediaMetadata extract_metadata(const FileHead& head, std::string_view extension) {
  std::string lower;
  const std::optional<Group> group = group_of_extension(extension, lower);
  if (!group) return {};
  // The reader starts from the head's prefetched bytes and open file, so this overload does no
  // open of its own.
  DescriptorReader reader(head.file, head.bytes, head.whole);
  return read_group(*group, reader, lower);
}

}  // namespace ordanex
