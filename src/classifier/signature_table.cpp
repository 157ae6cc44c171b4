/*
 * Gives each format its media type and file extension, and holds the fixed byte signatures that
 * identify formats from a file's first bytes. kNames is indexed by the numeric value of Format,
 * which the compile-time check enforces, so describe is a single array access. kMagics is reached
 * through plain_magics, and its rows put a more specific signature before a broader one that
 * shares its prefix. The remaining helpers read 16-, 32- and 64-bit big-endian or little-endian
 * integers out of a byte head. They give nothing when the head is too short.
 */
#include <array>
#include <cstddef>

#include "classifier/signature_formats.hpp"

namespace ordanex::signature {
namespace {

using namespace std::string_view_literals;

// One row of kNames: a format and the two strings it is reported with, a media type and then an
// extension.
struct Name {
  // Must equal the row's index in kNames; names_follow_the_enum rejects the build otherwise.
  Format format;
  SniffedFormat names;
};

// Containers that hold several kinds of content (OLE2, ASF, Ogg and
// ISO media of unknown use) get names that no category claims, so they
// never overrule an extension.
constexpr Name kNames[] = {
    {Format::kJpeg, {"image/jpeg", "jpg"}},
    {Format::kPng, {"image/png", "png"}},
    {Format::kGif, {"image/gif", "gif"}},
    {Format::kWebp, {"image/webp", "webp"}},
    {Format::kBmp, {"image/bmp", "bmp"}},
    {Format::kTiff, {"image/tiff", "tif"}},
    {Format::kIco, {"image/vnd.microsoft.icon", "ico"}},
    {Format::kPsd, {"image/vnd.adobe.photoshop", "psd"}},
    {Format::kXcf, {"image/x-xcf", "xcf"}},
    {Format::kJp2, {"image/jp2", "jp2"}},
    {Format::kJxl, {"image/jxl", "jxl"}},
    {Format::kExr, {"image/x-exr", "exr"}},
    {Format::kHeic, {"image/heic", "heic"}},
    {Format::kHeif, {"image/heif", "heif"}},
    {Format::kAvif, {"image/avif", "avif"}},
    {Format::kCr2, {"image/x-canon-cr2", "cr2"}},
    {Format::kCr3, {"image/x-canon-cr3", "cr3"}},
    {Format::kOrf, {"image/x-olympus-orf", "orf"}},
    {Format::kRw2, {"image/x-panasonic-rw2", "rw2"}},
    {Format::kRaf, {"image/x-fuji-raf", "raf"}},
    {Format::kMp4, {"video/mp4", "mp4"}},
    {Format::kM4v, {"video/x-m4v", "m4v"}},
    {Format::kQuickTime, {"video/quicktime", "mov"}},
    {Format::k3gp, {"video/3gpp", "3gp"}},
    {Format::k3g2, {"video/3gpp2", "3g2"}},
    {Format::kF4v, {"video/x-f4v", "f4v"}},
    {Format::kMatroska, {"video/x-matroska", "mkv"}},
    {Format::kWebm, {"video/webm", "webm"}},
    {Format::kAvi, {"video/x-msvideo", "avi"}},
    {Format::kFlv, {"video/x-flv", "flv"}},
    {Format::kMpegProgram, {"video/mpeg", "mpg"}},
    {Format::kMpegVideo, {"video/mpeg", "mpg"}},
    {Format::kMpegTs, {"video/mp2t", "ts"}},
    {Format::kM2ts, {"video/mp2t", "m2ts"}},
    {Format::kOggTheora, {"video/ogg", "ogv"}},
    {Format::kM4a, {"audio/mp4", "m4a"}},
    {Format::kM4b, {"audio/mp4", "m4b"}},
    {Format::kM4p, {"audio/mp4", "m4p"}},
    {Format::kMatroskaAudio, {"audio/x-matroska", "mka"}},
    {Format::kWav, {"audio/wav", "wav"}},
    {Format::kAiff, {"audio/aiff", "aiff"}},
    {Format::kMp3, {"audio/mpeg", "mp3"}},
    {Format::kAac, {"audio/aac", "aac"}},
    {Format::kFlac, {"audio/flac", "flac"}},
    {Format::kOggVorbis, {"audio/ogg", "ogg"}},
    {Format::kOggFlac, {"audio/ogg", "oga"}},
    {Format::kOpus, {"audio/opus", "opus"}},
    {Format::kSpeex, {"audio/ogg", "spx"}},
    {Format::kMidi, {"audio/midi", "mid"}},
    {Format::kAmr, {"audio/amr", "amr"}},
    {Format::kAmrWb, {"audio/amr-wb", "awb"}},
    {Format::kApe, {"audio/x-ape", "ape"}},
    {Format::kWavPack, {"audio/x-wavpack", "wv"}},
    {Format::kCaf, {"audio/x-caf", "caf"}},
    {Format::kAu, {"audio/basic", "au"}},
    {Format::kTta, {"audio/x-tta", "tta"}},
    {Format::kDsf, {"audio/x-dsf", "dsf"}},
    {Format::kAsf, {"application/vnd.ms-asf", "asf"}},
    {Format::kOgg, {"application/ogg", "ogg"}},
    {Format::kOle2, {"application/x-ole-storage", "cfb"}},
    {Format::kIsoMedia, {"application/mp4", "mp4"}},
    {Format::kPdf, {"application/pdf", "pdf"}},
    {Format::kEpub, {"application/epub+zip", "epub"}},
    {Format::kOdt, {"application/vnd.oasis.opendocument.text", "odt"}},
    {Format::kOds, {"application/vnd.oasis.opendocument.spreadsheet", "ods"}},
    {Format::kOdp, {"application/vnd.oasis.opendocument.presentation", "odp"}},
    {Format::kOdg, {"application/vnd.oasis.opendocument.graphics", "odg"}},
    {Format::kOdc, {"application/vnd.oasis.opendocument.chart", "odc"}},
    {Format::kOdf, {"application/vnd.oasis.opendocument.formula", "odf"}},
    {Format::kOdi, {"application/vnd.oasis.opendocument.image", "odi"}},
    {Format::kOdb, {"application/vnd.oasis.opendocument.base", "odb"}},
    {Format::kOdm, {"application/vnd.oasis.opendocument.text-master", "odm"}},
    {Format::kOth, {"application/vnd.oasis.opendocument.text-web", "oth"}},
    {Format::kOtt, {"application/vnd.oasis.opendocument.text-template", "ott"}},
    {Format::kOts, {"application/vnd.oasis.opendocument.spreadsheet-template", "ots"}},
    {Format::kOtp, {"application/vnd.oasis.opendocument.presentation-template", "otp"}},
    {Format::kOtg, {"application/vnd.oasis.opendocument.graphics-template", "otg"}},
    {Format::kDocx, {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"}},
    {Format::kXlsx, {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"}},
    {Format::kPptx, {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"}},
    {Format::kMobi, {"application/x-mobipocket-ebook", "mobi"}},
    {Format::kZip, {"application/zip", "zip"}},
    {Format::kGzip, {"application/gzip", "gz"}},
    {Format::kBzip2, {"application/x-bzip2", "bz2"}},
    {Format::kXz, {"application/x-xz", "xz"}},
    {Format::kZstd, {"application/zstd", "zst"}},
    {Format::k7z, {"application/x-7z-compressed", "7z"}},
    {Format::kRar, {"application/vnd.rar", "rar"}},
    {Format::kTar, {"application/x-tar", "tar"}},
    {Format::kLzip, {"application/x-lzip", "lz"}},
    {Format::kCab, {"application/vnd.ms-cab-compressed", "cab"}},
    {Format::kElf, {"application/x-executable", "elf"}},
    {Format::kPe, {"application/vnd.microsoft.portable-executable", "exe"}},
    {Format::kMachO, {"application/x-mach-binary", "macho"}},
    {Format::kJavaClass, {"application/java-vm", "class"}},
    {Format::kWasm, {"application/wasm", "wasm"}},
    {Format::kRpm, {"application/x-rpm", "rpm"}},
    {Format::kSqlite, {"application/vnd.sqlite3", "sqlite"}},
    {Format::kTtf, {"font/ttf", "ttf"}},
    {Format::kOtf, {"font/otf", "otf"}},
    {Format::kTtc, {"font/collection", "ttc"}},
    {Format::kWoff, {"font/woff", "woff"}},
    {Format::kWoff2, {"font/woff2", "woff2"}},
    {Format::kEot, {"application/vnd.ms-fontobject", "eot"}},
    {Format::kLnk, {"application/x-ms-shortcut", "lnk"}},
};

// Compile-time proof that kNames can be indexed by a Format's numeric value. Adding a format to
// the enum without a row changes the count and fails the first test. Swapping two rows fails the
// second test at the first swapped index. Because the size must equal kCount and every index must
// match, a duplicated row also fails.
constexpr bool names_follow_the_enum() {
  // Catches a missing or extra row before any row is inspected.
  if (std::size(kNames) != static_cast<std::size_t>(Format::kCount)) return false;
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    // Catches a row in the wrong place; with the size already equal to kCount, this also rules out
    // a format listed twice.
    if (static_cast<std::size_t>(kNames[i].format) != i) return false;
  }
  return true;
}
// Stops compilation, so describe never needs a run-time search or a fallback.
static_assert(names_follow_the_enum(), "kNames must list every format once, in the enum's order");

// Long enough, or with bytes no text holds, that a match is never chance.
constexpr Magic kMagics[] = {
    {0, "\xFF\xD8\xFF"sv, Format::kJpeg},
    {0, "\x89PNG\r\n\x1A\n"sv, Format::kPng},
    {0, "GIF87a"sv, Format::kGif},
    {0, "GIF89a"sv, Format::kGif},
    // Raw formats built on TIFF come before TIFF itself.
    {0, "II*\0\x10\0\0\0CR\x02"sv, Format::kCr2},
    {0, "IIRO\x08\0\0\0"sv, Format::kOrf},
    {0, "IIRS\x08\0\0\0"sv, Format::kOrf},
    {0, "MMOR\0\0\0\x08"sv, Format::kOrf},
    {0, "IIU\0\x08\0\0\0"sv, Format::kRw2},
    {0, "FUJIFILMCCD-RAW "sv, Format::kRaf},
    {0, "II*\0"sv, Format::kTiff},
    {0, "MM\0*"sv, Format::kTiff},
    {0, "8BPS\0\x01"sv, Format::kPsd},
    {0, "8BPS\0\x02"sv, Format::kPsd},
    {0, "gimp xcf "sv, Format::kXcf},
    {0, "\0\0\0\x0CjP  \r\n\x87\n"sv, Format::kJp2},
    {0, "\0\0\0\x0CJXL \r\n\x87\n"sv, Format::kJxl},
    {0, "v/1\x01"sv, Format::kExr},
    {0, "FLV\x01"sv, Format::kFlv},
    {0, "\0\0\x01\xBA"sv, Format::kMpegProgram},
    {0, "\0\0\x01\xB3"sv, Format::kMpegVideo},
    {0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv, Format::kAsf},
    {0, "fLaC"sv, Format::kFlac},
    {0, "MThd\0\0\0\x06"sv, Format::kMidi},
    {0, "#!AMR\n"sv, Format::kAmr},
    {0, "#!AMR-WB\n"sv, Format::kAmrWb},
    {0, "wvpk"sv, Format::kWavPack},
    {0, "caff\0\x01"sv, Format::kCaf},
    {0, ".snd\0\0\0"sv, Format::kAu},
    {0, "TTA1"sv, Format::kTta},
    {0, "DSD \x1C\0\0\0\0\0\0\0"sv, Format::kDsf},
    {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, Format::kOle2},
    {0, "%PDF-"sv, Format::kPdf},
    {60, "BOOKMOBI"sv, Format::kMobi},
    {0, "\x1F\x8B\x08"sv, Format::kGzip},
    {0,
     "\xFD"
     "7zXZ\0"sv,
     Format::kXz},
    {0, "\x28\xB5\x2F\xFD"sv, Format::kZstd},
    {0, "7z\xBC\xAF\x27\x1C"sv, Format::k7z},
    {0, "Rar!\x1A\x07\x00"sv, Format::kRar},
    {0, "Rar!\x1A\x07\x01\x00"sv, Format::kRar},
    {257, "ustar"sv, Format::kTar},
    {0, "LZIP\x01"sv, Format::kLzip},
    {0, "MSCF\0\0\0\0"sv, Format::kCab},
    {0,
     "\x7F"
     "ELF"sv,
     Format::kElf},
    {0, "\xFE\xED\xFA\xCE"sv, Format::kMachO},
    {0, "\xFE\xED\xFA\xCF"sv, Format::kMachO},
    {0, "\xCE\xFA\xED\xFE"sv, Format::kMachO},
    {0, "\xCF\xFA\xED\xFE"sv, Format::kMachO},
    {0, "\0asm\x01\0\0\0"sv, Format::kWasm},
    {0, "\xED\xAB\xEE\xDB"sv, Format::kRpm},
    {0, "SQLite format 3\0"sv, Format::kSqlite},
    {0, "ttcf\0\x01\0\0"sv, Format::kTtc},
    {0, "ttcf\0\x02\0\0"sv, Format::kTtc},
    {0, "wOFF"sv, Format::kWoff},
    {0, "wOF2"sv, Format::kWoff2},
    {0, "L\0\0\0\x01\x14\x02\0\0\0\0\0\xC0\0\0\0\0\0\0F"sv, Format::kLnk},
};

}  // namespace

// Relies on the static_assert above: the row at index N belongs to the format whose value is N.
SniffedFormat describe(Format format) { return kNames[static_cast<std::size_t>(format)].names; }

// A view over the static table, so it stays valid for the whole program and copies nothing.
std::span<const Magic> plain_magics() { return kMagics; }

// Reads the byte at offset as the high half and the next byte as the low half. For example, 0x12
// 0x34 gives 0x1234. Each char goes through uint8_t first, so a byte such as 0xFF gives 255 even
// where char is signed, instead of a sign-extended negative value.
std::optional<std::uint32_t> u16be_at(std::string_view head, std::size_t offset) {
  // Needs both bytes inside head. A 5-byte head accepts offset 3 but gives nothing for offset 4.
  if (head.size() < offset + 2) return std::nullopt;
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(head[offset])) << 8) |
         static_cast<std::uint8_t>(head[offset + 1]);
}

// The same two bytes in the opposite order: 0x12 0x34 gives 0x3412.
std::optional<std::uint32_t> u16le_at(std::string_view head, std::size_t offset) {
  if (head.size() < offset + 2) return std::nullopt;
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(head[offset + 1])) << 8) |
         static_cast<std::uint8_t>(head[offset]);
}

// Built from two big-endian halves, so it needs four bytes. For example, 00 00 01 BA gives
// 0x000001BA.
std::optional<std::uint32_t> u32be_at(std::string_view head, std::size_t offset) {
  auto high = u16be_at(head, offset);
  auto low = u16be_at(head, offset + 2);
  if (!high || !low) return std::nullopt;
  // Each half is at most 0xFFFF, so shifting the high half by 16 stays within 32 bits.
  return (*high << 16) | *low;
}

// Needs eight bytes, read as two big-endian 32-bit halves.
std::optional<std::uint64_t> u64be_at(std::string_view head, std::size_t offset) {
  auto high = u32be_at(head, offset);
  auto low = u32be_at(head, offset + 4);
  if (!high || !low) return std::nullopt;
  // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by 32 is
  // undefined.
  return (std::uint64_t{*high} << 32) | *low;
}

// The first pair of bytes is the low half here. For example, 01 02 03 04 gives low 0x0201 and high
// 0x0403, which makes 0x04030201.
std::optional<std::uint32_t> u32le_at(std::string_view head, std::size_t offset) {
  auto low = u16le_at(head, offset);
  auto high = u16le_at(head, offset + 2);
  if (!high || !low) return std::nullopt;
  return (*high << 16) | *low;
}

}  // namespace ordanex::signature
