/*
 * Maps sniffed MIME types to built-in category ids and decides when a file's extension agrees with
 * the format its content shows. category_for_mime tries its fixed tests in order: the two design
 * types, then the media and font prefixes, then the exact table. The first test that matches
 * decides. extensions_equivalent accepts equal texts, then the directed pairs in kSpellings, then
 * TIFF content for any extension the extension lookup files under images with subcategory RAW.
 * Every table is a constexpr array of string_views, so each lookup is a pure scan with no shared
 * state.
 */
#include "classifier/mime_categories.hpp"

#include "classifier/extension_lookup.hpp"

namespace ordanex {
namespace {

// One row of the exact-match table: a whole MIME type and the category id it maps to. Both fields
// view string literals, so the rows live as long as the program.
struct MimeCategory {
  std::string_view mime;
  std::string_view category;
};

// Consulted only after the prefix tests in category_for_mime, so no image/, video/, audio/ or
// font/ type reaches it. Rows are compared whole and case-sensitively, and the first equal row
// wins, so a type listed twice keeps its first category.
constexpr MimeCategory kMimeCategories[] = {
    {"application/pdf", "pdf"},
    {"text/plain", "documents"},
    {"application/msword", "documents"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "documents"},
    {"application/vnd.oasis.opendocument.text", "documents"},
    {"text/csv", "spreadsheets"},
    {"application/vnd.ms-excel", "spreadsheets"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "spreadsheets"},
    {"application/vnd.oasis.opendocument.spreadsheet", "spreadsheets"},
    {"application/vnd.ms-powerpoint", "presentations"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "presentations"},
    {"application/vnd.oasis.opendocument.presentation", "presentations"},
    {"application/zip", "archives"},
    {"application/gzip", "archives"},
    {"application/x-xz", "archives"},
    {"application/zstd", "archives"},
    {"application/x-tar", "archives"},
    {"application/x-bzip", "archives"},
    {"application/x-bzip2", "archives"},
    {"application/x-lzip", "archives"},
    {"application/x-lzma", "archives"},
    {"application/x-7z-compressed", "archives"},
    {"application/vnd.rar", "archives"},
    {"application/x-rar-compressed", "archives"},
    {"text/css", "code"},
    {"text/html", "code"},
    {"text/javascript", "code"},
    {"application/javascript", "code"},
    {"text/xml", "data"},
    {"application/xml", "data"},
    {"application/json", "data"},
    {"application/x-sqlite3", "data"},
    {"application/vnd.sqlite3", "data"},
    {"application/font-woff", "fonts"},
    {"application/font-sfnt", "fonts"},
    {"application/x-font-ttf", "fonts"},
    {"application/x-font-opentype", "fonts"},
    {"application/vnd.ms-fontobject", "fonts"},
    {"application/x-msdownload", "executables"},
    {"application/x-executable", "executables"},
    {"application/x-mach-binary", "executables"},
    {"application/vnd.android.package-archive", "executables"},
    {"application/vnd.microsoft.portable-executable", "executables"},
    {"application/epub+zip", "ebooks"},
    {"application/x-mobipocket-ebook", "ebooks"},
    {"application/x-subrip", "subtitles"},
    {"application/x-iso9660-image", "disk_images"},
    {"application/x-apple-diskimage", "disk_images"},
};

// is_container_mime answers true only for these exact strings. Other archive types in
// kMimeCategories, such as application/x-xz or application/vnd.rar, are not containers.
constexpr std::string_view kContainers[] = {"application/zip", "application/gzip", "application/x-tar",
                                            "application/x-7z-compressed"};

// A directed pair: file is the extension on disk, and detected is the extension the sniffed format
// usually carries. The reverse holds only if it has its own row, so (m4a, mp4) is accepted but
// (mp4, m4a) is not.
struct Spelling {
  std::string_view file;
  std::string_view detected;
};

// Usual spellings of one format: the file's extension, and a detected
// extension accepted for it.
constexpr Spelling kSpellings[] = {
    {"jpg", "jpeg"},
    {"jpe", "jpg"},
    {"jpeg", "jpg"},
    {"jfif", "jpg"},
    {"tif", "tiff"},
    {"tiff", "tif"},
    {"mid", "midi"},
    {"midi", "mid"},
    {"mpg", "mpeg"},
    {"mpeg", "mpg"},
    {"m4v", "mp4"},
    {"m4a", "mp4"},
    {"3g2", "3gp"},
    {"aif", "aiff"},
    {"aiff", "aif"},
    {"wav", "wave"},
    {"wave", "wav"},
    {"oga", "ogg"},
    {"ogg", "oga"},
    {"j2k", "jp2"},
    {"jp2", "j2k"},
    {"svg", "svgz"},
    {"svgz", "svg"},
    {"heif", "heic"},
    {"heic", "heif"},
    // Other names of formats the sniffer reports under one name, so files
    // named the usual way for their format are not flagged as misnamed.
    // MPEG program streams (DVD, camcorders) and elementary streams:
    {"vob", "mpg"},
    {"vro", "mpg"},
    {"mod", "mpg"},
    {"mpe", "mpg"},
    {"m1v", "mpg"},
    {"m2v", "mpg"},
    {"mpv", "mpg"},
    // transport streams, with and without timestamps:
    {"mts", "m2ts"},
    {"mts", "ts"},
    {"m2t", "ts"},
    {"m2t", "m2ts"},
    {"m2ts", "ts"},
    {"ts", "m2ts"},
    {"tod", "m2ts"},
    {"tod", "ts"},
    // ISO media and its relatives:
    {"qt", "mov"},
    {"3gpp", "3gp"},
    {"3gpp2", "3g2"},
    {"mp4v", "mp4"},
    {"mpg4", "mp4"},
    {"f4v", "mp4"},
    {"f4p", "f4v"},
    {"m4b", "m4a"},
    {"m4p", "m4a"},
    {"m4r", "m4a"},
    // AVI, MPEG audio, AIFF-C, Ogg codecs, MIDI, Sun audio:
    {"divx", "avi"},
    {"xvid", "avi"},
    {"mp2", "mp3"},
    {"mpa", "mp3"},
    {"aifc", "aiff"},
    {"ogg", "opus"},
    {"oga", "opus"},
    {"ogg", "spx"},
    {"kar", "mid"},
    {"smf", "mid"},
    {"snd", "au"},
    // images whose format is another's: animated PNG, multi-picture JPEG,
    // device-independent bitmaps, the JPEG 2000 family, Panasonic and Leica raw:
    {"apng", "png"},
    {"mpo", "jpg"},
    {"dib", "bmp"},
    {"jpf", "jp2"},
    {"jpx", "jp2"},
    {"mj2", "jp2"},
    {"raw", "rw2"},
    {"rwl", "rw2"},
};

// Returns true only when the extension lookup files the extension under images with subcategory
// RAW. An extension the lookup does not know gives false. For example, nef gives true and png
// gives false.
bool is_raw_image_extension(std::string_view extension) {
  auto hit = category_for_extension(extension);
  return hit && hit->category_id == "images" && hit->subcategory == "RAW";
}

}  // namespace

// The two design types are checked before the image/ prefix, because both start with image/ and
// would otherwise be filed as images. Matching is exact, so Image/JPEG, application/PDF and the
// empty string all return nullopt.
std::optional<std::string_view> category_for_mime(std::string_view mime) {
  if (mime == "image/x-xcf" || mime == "image/vnd.adobe.photoshop") return "design";
  if (mime.starts_with("image/")) return "images";
  if (mime.starts_with("video/")) return "videos";
  if (mime.starts_with("audio/")) return "audio";
  if (mime.starts_with("font/")) return "fonts";
  for (const MimeCategory& entry : kMimeCategories) {
    if (entry.mime == mime) return entry.category;
  }
  return std::nullopt;
}

// A linear scan with exact comparison, so application/ZIP is not a container.
bool is_container_mime(std::string_view mime) {
  for (std::string_view container : kContainers) {
    if (container == mime) return true;
  }
  return false;
}

// Three tests in order. For ("jpeg", "jpg") a spelling row matches. For ("cr2", "tif") no row
// matches, but cr2 is a RAW image extension, so the last test passes. For ("png", "tif") all three
// fail.
bool extensions_equivalent(std::string_view file_extension, std::string_view detected_extension) {
  if (file_extension == detected_extension) return true;
  for (const Spelling& s : kSpellings) {
    if (s.file == file_extension && s.detected == detected_extension) return true;
  }
  // Only a detected "tif" triggers the raw rule. For ("nef", "tiff") all three tests fail.
  return detected_extension == "tif" && is_raw_image_extension(file_extension);
}

}  // namespace ordanex
