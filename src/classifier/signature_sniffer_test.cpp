/*
 * Checks sniff_signature against short hand-built heads, with one table of cases per family of
 * formats. Each result is compared by MIME type and extension, and a case with no expected format
 * must yield nothing. sniff_file_signature is checked through SparseFile, which serves reads of a
 * mostly zero file from a few placed pieces and counts them. Tests can therefore place an index
 * gigabytes into a file without allocating it and still confirm the kDeepReads and kDeepReadBytes
 * budgets.
 */
#include "classifier/signature_sniffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "classifier/container_fixtures.hpp"

namespace ordanex {

// Lets gtest print a SniffedFormat in failure messages; it sits directly in ordanex because
// argument-dependent lookup searches the type's own namespace and ignores the using-directive that
// exposes the unnamed namespace.
void PrintTo(const SniffedFormat& format, std::ostream* out) { *out << format.mime << " ." << format.extension; }

namespace {

using namespace std::string_literals;
using namespace fixtures;

// The first page of an Ogg stream whose first packet begins with `packet`.
std::string ogg(const std::string& packet) {
  // "OggS" sits at 0, a zero byte at 4, and at 5 the byte whose absence the "no stream start"
  // lookalike shows is rejected. Twenty zero bytes run to 26, followed by a segment count of one,
  // a one-byte segment table holding the packet length, and the packet at 28. The length is one
  // char, so packets must stay under 256 bytes.
  return "OggS\0\x02"s + padded("", 20) + "\x01"s + static_cast<char>(packet.size()) + packet;
}

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417-byte frames.
std::string mp3_frames(int count) {
  // Each header is padded to 417 bytes so the next one starts where the frame length puts it;
  // three frames pass, while a single header followed by text is rejected.
  std::string frames;
  for (int i = 0; i < count; ++i) frames += padded("\xFF\xFB\x90\x00"s, 417);
  return frames;
}
std::string adts_frames(int count) {
  std::string frames;
  // Each copy is padded to 20 bytes, so consecutive headers sit 20 bytes apart.
  for (int i = 0; i < count; ++i) frames += padded("\xFF\xF1\x50\x80\x02\x9F\xFC"s, 20);
  return frames;
}
std::string id3(std::uint32_t size) {
  std::string tag = "ID3\x04\0\0"s;
  // Writes the size seven bits per byte with the top bit clear: 100 gives bytes 0, 0, 0, 100, and
  // 20000 gives 0, 1, 28, 32, since 20000 = 16384 + 28·128 + 32.
  for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((size >> shift) & 0x7F);
  // The header is 10 bytes and the body is `size` zero bytes, so id3(100) is 110 bytes long and
  // anything appended starts at offset 110.
  return tag + padded("", size);
}

// Puts le32(0x80) at offset 0x3C and pads from 0x40 to 0x80, so those four bytes point exactly at
// "PE\0\0"; the lookalike holding 0x4000 there points past the 8 KiB head and is rejected.
std::string pe() { return padded("MZ", 0x3C) + le32(0x80) + padded("", 0x80 - 0x40) + "PE\0\0"s; }
// `dib` lands at offset 14 (2 + 4 + 4 + 4); 40 is accepted and 41 rejected, so this field decides
// whether "BM" counts.
std::string bmp(std::uint32_t dib) { return "BM"s + le32(1000) + "\0\0\0\0"s + le32(54) + le32(dib) + padded("", 40); }
std::string ico(std::uint16_t bits) {
  // `bits` lands at offset 12; 32 is accepted and 3 rejected.
  return "\0\0\x01\0\x01\0"s + "\x10\x10\0\0\x01\0"s + le16(bits) + le32(1000) + le32(22);
}
// Writes the tag, then `tables` and `range` as big-endian 16-bit values, then four zero bytes; 11
// tables with range 128 and 9 with 128 pass, while 11 with 64 does not.
std::string sfnt(const std::string& tag, std::uint16_t tables, std::uint16_t range) {
  return tag + std::string{static_cast<char>(tables >> 8), static_cast<char>(tables)} +
         std::string{static_cast<char>(range >> 8), static_cast<char>(range)} + padded("", 4);
}

struct Case {
  const char* name;
  std::string head;
  std::optional<SniffedFormat> expected;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // ASSERT_TRUE returns from expect_cases at the first case that finds nothing, skipping the
    // remaining cases, because the next lines dereference the result.
    auto got = sniff_signature(c.head);
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(got->mime, c.expected->mime) << c.name;
      EXPECT_EQ(got->extension, c.expected->extension) << c.name;
    } else {
      // gtest builds this message only when the expectation fails, that is when got holds a value,
      // so got->mime is read only then.
      EXPECT_FALSE(got.has_value()) << c.name << " gave " << got->mime;
    }
  }
}

TEST(SniffSignature, RecognisesImages) {
  // The cr2 case starts like little-endian TIFF yet must be named cr2, so its signature wins over
  // TIFF's; in the ftyp cases a structure brand as major brand gives way to heic listed among the
  // compatibles, and heif results only when nothing more specific is listed.
  expect_cases({
      {"jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, SniffedFormat{"image/jpeg", "jpg"}},
      {"png", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s, SniffedFormat{"image/png", "png"}},
      {"gif", "GIF89a\x01\0\x01\0", SniffedFormat{"image/gif", "gif"}},
      {"webp", "RIFF\x24\0\0\0WEBPVP8 "s, SniffedFormat{"image/webp", "webp"}},
      {"bmp with a known header size", bmp(40), SniffedFormat{"image/bmp", "bmp"}},
      {"tiff, little-endian", "II*\0\x08\0\0\0"s, SniffedFormat{"image/tiff", "tif"}},
      {"tiff, big-endian", "MM\0*\0\0\0\x08"s, SniffedFormat{"image/tiff", "tif"}},
      {"canon cr2 before tiff", "II*\0\x10\0\0\0CR\x02\0"s, SniffedFormat{"image/x-canon-cr2", "cr2"}},
      {"olympus orf", "IIRO\x08\0\0\0"s, SniffedFormat{"image/x-olympus-orf", "orf"}},
      {"panasonic rw2", "IIU\0\x08\0\0\0"s, SniffedFormat{"image/x-panasonic-rw2", "rw2"}},
      {"fuji raf", "FUJIFILMCCD-RAW 0201", SniffedFormat{"image/x-fuji-raf", "raf"}},
      {"icon", ico(32), SniffedFormat{"image/vnd.microsoft.icon", "ico"}},
      {"photoshop", "8BPS\0\x01\0\0"s, SniffedFormat{"image/vnd.adobe.photoshop", "psd"}},
      {"gimp", "gimp xcf v011", SniffedFormat{"image/x-xcf", "xcf"}},
      {"jpeg 2000", "\0\0\0\x0CjP  \r\n\x87\n"s, SniffedFormat{"image/jp2", "jp2"}},
      {"heic by major brand", ftyp("heic", "mif1heic"), SniffedFormat{"image/heic", "heic"}},
      {"heic behind a structure brand", ftyp("mif1", "mif1heic"), SniffedFormat{"image/heic", "heic"}},
      {"heif with structure brands only", ftyp("mif1", "mif1"), SniffedFormat{"image/heif", "heif"}},
      {"avif", ftyp("avif", "mif1miafavif"), SniffedFormat{"image/avif", "avif"}},
      {"canon cr3", ftyp("crx ", "crx isom"), SniffedFormat{"image/x-canon-cr3", "cr3"}},
  });
}

TEST(SniffSignature, TellsIsoMediaApartByBrand) {
  // With a generic major brand such as isom or mp42, audio or video brands among the compatibles
  // are not taken as the kind; tracks in a "moov" inside the head decide, and any video track
  // gives video/mp4, even after a sound track. With the tracks unseen or cut off at 8 KiB, the
  // answer is application/mp4 rather than a guess.
  expect_cases({
      {"m4a", ftyp("M4A ", "M4A mp42isom"), SniffedFormat{"audio/mp4", "m4a"}},
      {"audiobook", ftyp("M4B ", "M4B mp42"), SniffedFormat{"audio/mp4", "m4b"}},
      {"m4v", ftyp("M4V ", "M4V mp42isom"), SniffedFormat{"video/x-m4v", "m4v"}},
      {"quicktime", ftyp("qt  ", "qt  "), SniffedFormat{"video/quicktime", "mov"}},
      {"quicktime without ftyp", be32(8) + "wide" + be32(100) + "mdat", SniffedFormat{"video/quicktime", "mov"}},
      {"3gp", ftyp("3gp5", "3gp5isom"), SniffedFormat{"video/3gpp", "3gp"}},
      {"3g2", ftyp("3g2a", "3g2a"), SniffedFormat{"video/3gpp2", "3g2"}},
      // Compatible brands say what else may play a file, not what it is.
      {"audio brand among compatibles, tracks unseen", ftyp("mp42", "isomM4A "),
       SniffedFormat{"application/mp4", "mp4"}},
      {"3gp among compatibles of a film", ftyp("isom", "isomiso23gp4mp41", moov(trak("vide"))),
       SniffedFormat{"video/mp4", "mp4"}},
      {"m4v among compatibles of a film", ftyp("mp42", "mp42isomM4V ", moov(trak("vide") + trak("soun"))),
       SniffedFormat{"video/mp4", "mp4"}},
      {"generic brand, sound track first", ftyp("isom", "isomiso2avc1mp41", moov(trak("soun") + trak("vide"))),
       SniffedFormat{"video/mp4", "mp4"}},
      {"generic brand with sound only", ftyp("mp42", "isommp42", moov(trak("soun"))),
       SniffedFormat{"audio/mp4", "m4a"}},
      {"generic brand, index after the media", ftyp("isom", "isom") + box("mdat", "xyz") + moov(trak("soun")),
       SniffedFormat{"audio/mp4", "m4a"}},
      {"generic brand, index cut off by the buffer",
       ftyp("isom", "isom", moov(trak("soun", 9000) + trak("vide"))).substr(0, 8192),
       SniffedFormat{"application/mp4", "mp4"}},
      // The index lies past the first 8 KiB: a song as likely as a film.
      {"generic brand, tracks unseen", ftyp("isom", "isomiso2mp41"), SniffedFormat{"application/mp4", "mp4"}},
  });
}

TEST(SniffSignature, RecognisesVideoAndAudio) {
  const std::string ebml = "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01"s;
  // Matroska whose track codecs lie beyond the head is reported as video mkv; one whose only codec
  // seen is audio is reported as mka.
  expect_cases({
      {"matroska with a video track", ebml + "\x42\x82\x88matroska" + "\x86\x8FV_MPEG4/ISO/AVC",
       SniffedFormat{"video/x-matroska", "mkv"}},
      {"matroska with audio only", ebml + "\x42\x82\x88matroska" + "\x86\x88" + "A_VORBIS",
       SniffedFormat{"audio/x-matroska", "mka"}},
      {"matroska, tracks unseen", ebml + "\x42\x82\x88matroska", SniffedFormat{"video/x-matroska", "mkv"}},
      {"webm", ebml + "\x42\x82\x84webm", SniffedFormat{"video/webm", "webm"}},
      {"avi", "RIFF\0\0\0\0AVI LIST"s, SniffedFormat{"video/x-msvideo", "avi"}},
      {"flv", "FLV\x01\x05", SniffedFormat{"video/x-flv", "flv"}},
      {"mpeg program stream", "\0\0\x01\xBA\x44"s, SniffedFormat{"video/mpeg", "mpg"}},
      {"transport stream", packets(0, 188, 5), SniffedFormat{"video/mp2t", "ts"}},
      {"camcorder transport stream", packets(4, 192, 5), SniffedFormat{"video/mp2t", "m2ts"}},
      {"theora", ogg("\x80theora"), SniffedFormat{"video/ogg", "ogv"}},
      {"wav", "RIFF\0\0\0\0WAVEfmt "s, SniffedFormat{"audio/wav", "wav"}},
      {"aiff", "FORM\0\0\0\0AIFFCOMM"s, SniffedFormat{"audio/aiff", "aiff"}},
      {"aiff-c", "FORM\0\0\0\0AIFCFVER"s, SniffedFormat{"audio/aiff", "aiff"}},
      {"mp3 after an id3 tag", id3(100) + mp3_frames(1), SniffedFormat{"audio/mpeg", "mp3"}},
      {"id3 tag longer than the buffer", id3(20000).substr(0, 8192), SniffedFormat{"audio/mpeg", "mp3"}},
      {"flac after an id3 tag", id3(100) + "fLaC", SniffedFormat{"audio/flac", "flac"}},
      {"aac after an id3 tag", id3(100) + adts_frames(1), SniffedFormat{"audio/aac", "aac"}},
      {"mp3 frames without a tag", mp3_frames(3), SniffedFormat{"audio/mpeg", "mp3"}},
      {"adts frames", adts_frames(3), SniffedFormat{"audio/aac", "aac"}},
      {"flac", "fLaC\x80\0\0\x22", SniffedFormat{"audio/flac", "flac"}},
      {"vorbis", ogg("\x01vorbis"), SniffedFormat{"audio/ogg", "ogg"}},
      {"opus", ogg("OpusHead"), SniffedFormat{"audio/opus", "opus"}},
      {"flac in ogg",
       ogg("\x7F"
           "FLAC"),
       SniffedFormat{"audio/ogg", "oga"}},
      {"midi", "MThd\0\0\0\x06\0\x01"s, SniffedFormat{"audio/midi", "mid"}},
      {"amr", "#!AMR\n", SniffedFormat{"audio/amr", "amr"}},
      {"monkey's audio", "MAC \x96\x0F"s, SniffedFormat{"audio/x-ape", "ape"}},
  });
}

TEST(SniffSignature, NamesContainersOfSeveralKindsWithoutAKind) {
  // These formats can hold several kinds, so they get generic names, and an Ogg stream whose first
  // packet names no known codec falls back to application/ogg.
  expect_cases({
      {"asf", "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"s,
       SniffedFormat{"application/vnd.ms-asf", "asf"}},
      {"ogg of an unknown codec", ogg("\x01video\0\0\0"s), SniffedFormat{"application/ogg", "ogg"}},
      {"ole2 compound file", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s, SniffedFormat{"application/x-ole-storage", "cfb"}},
  });
}

TEST(SniffSignature, RecognisesDocumentsArchivesProgramsAndFonts) {
  const std::string odt_type = "application/vnd.oasis.opendocument.text";
  // OpenDocument and EPUB packages are named by their mimetype entry, and a template suffix gives
  // the template extension. OOXML needs both [Content_Types].xml and a part folder, as
  // OfficeParts::format requires, so a word folder alone stays a plain zip. Mach-o universal and
  // java class share their first four bytes and differ in the next four.
  expect_cases({
      {"pdf", "%PDF-1.7\n", SniffedFormat{"application/pdf", "pdf"}},
      {"plain zip", zip_entry("photos/a.jpg", "xyz"), SniffedFormat{"application/zip", "zip"}},
      {"empty zip", "PK\x05\x06" + padded("", 18), SniffedFormat{"application/zip", "zip"}},
      {"epub", zip_entry("mimetype", "application/epub+zip"), SniffedFormat{"application/epub+zip", "epub"}},
      {"odt", zip_entry("mimetype", odt_type), SniffedFormat{odt_type, "odt"}},
      {"odt template", zip_entry("mimetype", odt_type + "-template"), SniffedFormat{odt_type + "-template", "ott"}},
      {"odf drawing", zip_entry("mimetype", "application/vnd.oasis.opendocument.graphics"),
       SniffedFormat{"application/vnd.oasis.opendocument.graphics", "odg"}},
      {"odf formula", zip_entry("mimetype", "application/vnd.oasis.opendocument.formula"),
       SniffedFormat{"application/vnd.oasis.opendocument.formula", "odf"}},
      {"docx", zip_entry("[Content_Types].xml", "<x/>") + zip_entry("word/document.xml", "<x/>"),
       SniffedFormat{"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"}},
      {"xlsx", zip_entry("[Content_Types].xml", "<x/>") + zip_entry("_rels/.rels", "") + zip_entry("xl/a.xml", ""),
       SniffedFormat{"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"}},
      {"a word folder without content types", zip_entry("word/notes.txt", "hi"),
       SniffedFormat{"application/zip", "zip"}},
      {"gzip", "\x1F\x8B\x08\0"s, SniffedFormat{"application/gzip", "gz"}},
      {"bzip2", "BZh91AY&SY", SniffedFormat{"application/x-bzip2", "bz2"}},
      {"xz",
       "\xFD"
       "7zXZ\0\0"s,
       SniffedFormat{"application/x-xz", "xz"}},
      {"zstd", "\x28\xB5\x2F\xFD", SniffedFormat{"application/zstd", "zst"}},
      {"7z", "7z\xBC\xAF\x27\x1C\0\x04"s, SniffedFormat{"application/x-7z-compressed", "7z"}},
      {"rar 5", "Rar!\x1A\x07\x01\0"s, SniffedFormat{"application/vnd.rar", "rar"}},
      {"tar", padded("notes.txt", 257) + "ustar\0" + padded("", 100), SniffedFormat{"application/x-tar", "tar"}},
      {"sqlite", "SQLite format 3\0\x10\0"s, SniffedFormat{"application/vnd.sqlite3", "sqlite"}},
      {"mobi", padded("book", 60) + "BOOKMOBI", SniffedFormat{"application/x-mobipocket-ebook", "mobi"}},
      {"elf",
       "\x7F"
       "ELF\x02\x01\x01"s,
       SniffedFormat{"application/x-executable", "elf"}},
      {"windows program", pe(), SniffedFormat{"application/vnd.microsoft.portable-executable", "exe"}},
      {"mach-o", "\xCF\xFA\xED\xFE\x07\0\0\x01"s, SniffedFormat{"application/x-mach-binary", "macho"}},
      {"mach-o universal", "\xCA\xFE\xBA\xBE\0\0\0\x02"s, SniffedFormat{"application/x-mach-binary", "macho"}},
      {"java class", "\xCA\xFE\xBA\xBE\0\0\0\x34"s, SniffedFormat{"application/java-vm", "class"}},
      {"truetype", sfnt("\0\x01\0\0"s, 11, 128), SniffedFormat{"font/ttf", "ttf"}},
      {"opentype", sfnt("OTTO", 9, 128), SniffedFormat{"font/otf", "otf"}},
      {"woff2", "wOF2\0\x01\0\0"s, SniffedFormat{"font/woff2", "woff2"}},
  });
}

TEST(SniffSignature, IgnoresTextAndWeakLookalikes) {
  // Every case here must yield nothing: text formats are never reported, and weak starts such as
  // MZ, BM, a sync byte, one frame header, ID3, MAC or a short JPEG or TIFF start count only when
  // the header behind them checks out.
  expect_cases({
      {"empty", "", std::nullopt},
      {"plain text", "Dear diary, today I sorted my files.", std::nullopt},
      {"xml", "<?xml version=\"1.0\"?><a/>", std::nullopt},
      {"html", "<!DOCTYPE html><html></html>", std::nullopt},
      {"json", "{\"a\": [1, 2]}", std::nullopt},
      {"rtf", "{\\rtf1\\ansi hello}", std::nullopt},
      {"text starting MZ", "MZ " + std::string(300, 'z'), std::nullopt},
      {"MZ whose header points past the buffer", padded("MZ", 0x3C) + le32(0x4000), std::nullopt},
      {"text starting BM", "BMW cars are fast and everybody knows it.", std::nullopt},
      {"bmp with an unknown header size", bmp(41), std::nullopt},
      {"icon with 3 bits per pixel", ico(3), std::nullopt},
      {"truetype with a wrong search range", sfnt("\0\x01\0\0"s, 11, 64), std::nullopt},
      {"two transport packets only", packets(0, 188, 2).substr(0, 377), std::nullopt},
      {"one sync byte then text", "\x47" + padded("GET / HTTP/1.1", 800), std::nullopt},
      {"one mp3 frame header then text", "\xFF\xFB\x90\x00" + std::string(600, 'a'), std::nullopt},
      {"text starting ID3", "ID3 tags are nice", std::nullopt},
      {"text starting MAC", "MAC address: 00:11:22:33:44:55", std::nullopt},
      {"CAFEBABE then zeros", "\xCA\xFE\xBA\xBE\0\0\0\0"s, std::nullopt},
      {"short jpeg start", "\xFF\xD8"s, std::nullopt},
      {"short tiff start", "II*", std::nullopt},
      {"ftyp box too short", be32(8) + "ftyp", std::nullopt},
      {"riff of an unknown form", "RIFF\0\0\0\0CDXA"s, std::nullopt},
      {"ogg page that is no stream start", "OggS\0\0" + padded("", 30), std::nullopt},
  });
}

// A file of `size` bytes, zeros but for the pieces placed in it, read
// through FileBytes while its reads are counted.
struct SparseFile {
  // Reported as FileBytes::size; every read is clipped to it.
  std::uint64_t size = 0;
  // Non-zero content keyed by offset; where pieces overlap, the one at the higher offset wins,
  // since the map is walked in ascending order.
  std::map<std::uint64_t, std::string> pieces;
  // Number of read calls, checked against kDeepReads.
  int reads = 0;
  // Largest length asked for in one read, checked against kDeepReadBytes.
  std::size_t largest_read = 0;

  std::string bytes(std::uint64_t offset, std::size_t length) const {
    // The result is clipped to the file: offset 90, length 20 in a 100-byte file gives 10 bytes,
    // and an offset at or past the end gives an empty string, never a failure.
    std::string out(static_cast<std::size_t>(std::min<std::uint64_t>(length, size - std::min(offset, size))), '\0');
    for (const auto& [at, piece] : pieces) {
      const std::uint64_t from = std::max(at, offset);
      const std::uint64_t to = std::min(at + piece.size(), offset + out.size());
      // Copies only the overlap of each piece with the read: a 16-byte piece at 32 read from
      // offset 40 gives from 40 and to 48, so the piece's bytes 8 to 15 land at out[0].
      if (from < to) piece.copy(out.data() + (from - offset), to - from, from - at);
    }
    return out;
  }
  FileBytes reader() {
    // The lambda captures this, so the SparseFile must stay in place while the FileBytes is in
    // use; each call counts one read and records its length before serving it.
    return FileBytes{.size = size, .read = [this](std::uint64_t offset, std::size_t length) {
                       ++reads;
                       largest_read = std::max(largest_read, length);
                       return std::optional<std::string>(bytes(offset, length));
                     }};
  }
  std::optional<SniffedFormat> sniff() {
    auto file = reader();
    // The head is the first kSignatureBytes of the file, as a caller of sniff_file_signature would
    // read it.
    return sniff_file_signature(bytes(0, kSignatureBytes), file);
  }
};

// Films whose index lies past the first 8 KiB, or past gigabytes of media.
TEST(SniffFileSignature, FindsTheTracksOfIsoMediaWhereverTheyLie) {
  struct FileCase {
    const char* name;
    SparseFile file;
    SniffedFormat expected;
  };
  const std::string big_mdat = be32(1) + "mdat" + "\0\0\0\x02\0\0\0\0"s;  // 8 GiB of media, 64-bit size
  // The ftyp with these brands spans 32 bytes, so the big mdat starts at 32 and ends at 32 +
  // 8,589,934,592, where the moov piece is placed; SparseFile never allocates the gap.
  const std::uint64_t after_big = 32 + (std::uint64_t{2} << 32);
  // The 300,000-byte sound track pushes the video handler far past the 8 KiB head.
  const std::string sound_then_film = moov(trak("soun", 300'000) + trak("vide", 300'000));
  // The sound-only case lists 3gp4 and M4V as compatibles yet comes out m4a from its track. The
  // cut download's mdat claims 200,000 bytes in a 100,032-byte file, so no moov is found and the
  // answer stays undecided.
  FileCase cases[] = {
      {"video handler past the first 8 KiB",
       {.size = 32 + sound_then_film.size(), .pieces = {{0, ftyp("isom", "isomiso2avc1mp41") + sound_then_film}}},
       {"video/mp4", "mp4"}},
      {"index after 8 GiB of media",
       {.size = after_big + sound_then_film.size(),
        .pieces = {{0, ftyp("isom", "isomiso2avc1mp41")}, {32, big_mdat}, {after_big, sound_then_film}}},
       {"video/mp4", "mp4"}},
      {"sound only, index at the end",
       {.size = after_big + 2000,
        .pieces = {{0, ftyp("mp42", "mp42isom3gp4M4V ")}, {32, big_mdat}, {after_big, moov(trak("soun", 500))}}},
       {"audio/mp4", "m4a"}},
      {"index missing: a cut download",
       {.size = 32 + 100'000, .pieces = {{0, ftyp("isom", "isomiso23gp4M4V ")}, {32, be32(200'000) + "mdat"}}},
       {"application/mp4", "mp4"}},
      {"more tracks than the reads allow",
       {.size = 32 + 2'000'000, .pieces = {{0, ftyp("isom", "isomiso2avc1mp41") + moov([] {
                                                 std::string traks;
                                                 // Twenty 90,000-byte sound tracks put the video
                                                 // track about 1.8 MB in. Per the case name and the
                                                 // expected application/mp4, it lies out of reach of
                                                 // the read budget, and the answer stays undecided
                                                 // rather than audio from the tracks already seen.
                                                 for (int i = 0; i < 20; ++i) traks += trak("soun", 90'000);
                                                 return traks + trak("vide");
                                               }())}}},
       {"application/mp4", "mp4"}},
  };
  for (FileCase& c : cases) {
    auto got = c.file.sniff();
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name << " gave " << got->mime;
    // Every case must keep within both budgets, including the 8 GiB one, which can only pass if
    // the mdat body is skipped rather than read.
    EXPECT_LE(c.file.reads, kDeepReads) << c.name;
    EXPECT_LE(c.file.largest_read, kDeepReadBytes) << c.name;
  }
}

TEST(SniffFileSignature, ReadsTheZipDirectoryForOfficeDocuments) {
  const std::string docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  const std::string pptx = "application/vnd.openxmlformats-officedocument.presentationml.presentation";
  struct FileCase {
    const char* name;
    std::string content;
    SniffedFormat expected;
  };
  // The head alone cannot tell these apart; the comment case adds text after the archive's end
  // record, so that record is not at a fixed distance from the end of the file.
  const FileCase cases[] = {
      {"content types last, past the first 8 KiB",
       zip_file({"_rels/.rels", "word/document.xml", "word/media/image1.png", "[Content_Types].xml"}, 5000),
       {docx, "docx"}},
      {"with an archive comment",
       zip_file({"ppt/slides/slide1.xml", "[Content_Types].xml"}, 9000, "made here"),
       {pptx, "pptx"}},
      {"a plain archive", zip_file({"photos/a.jpg", "photos/b.jpg"}, 9000), {"application/zip", "zip"}},
      {"office folders without content types", zip_file({"word/a.xml", "xl/b.xml"}, 9000), {"application/zip", "zip"}},
      {"directory offset beyond the file",
       zip_file({"word/a.xml"}, 9000) + zip_end(1, 100, 0xFFFFF0),
       {"application/zip", "zip"}},
  };
  for (const FileCase& c : cases) {
    // The archive is one piece whose size is the file's, so reads reaching its end come back
    // short.
    SparseFile file{.size = c.content.size(), .pieces = {{0, c.content}}};
    auto got = file.sniff();
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name << " gave " << got->mime;
    // Finding and reading the central directory takes at most two reads.
    EXPECT_LE(file.reads, 2) << c.name;
    // The head alone cannot tell.
    EXPECT_EQ(sniff_signature(c.content)->extension, "zip") << c.name;
  }
}

TEST(SniffFileSignature, AFailedReadLeavesWhatTheHeadTold) {
  // The moov with its video track follows a 20,000-byte mdat, past the 8 KiB head, so only a deep
  // read can reach it.
  const std::string film = ftyp("isom", "isom") + be32(20'000) + "mdat" + padded("", 20'000 - 8) + moov(trak("vide"));
  // Every read returns nothing, so the answer stays the head's undecided application/mp4; the
  // working reader over the same bytes then finds the video track.
  FileBytes failing{.size = film.size(),
                    .read = [](std::uint64_t, std::size_t) { return std::optional<std::string>(); }};
  EXPECT_EQ(sniff_file_signature(film.substr(0, kSignatureBytes), failing), (SniffedFormat{"application/mp4", "mp4"}));
  FileBytes working{.size = film.size(), .read = [&](std::uint64_t offset, std::size_t length) {
                      return std::optional<std::string>(film.substr(offset, length));
                    }};
  EXPECT_EQ(sniff_file_signature(film.substr(0, kSignatureBytes), working), (SniffedFormat{"video/mp4", "mp4"}));
}

TEST(SniffSignature, LooksAtTheFirst8KiBOnly) {
  const std::string late_tar = padded("", 257) + "ustar";
  // "ustar" at offset 257 lies inside the head and is found.
  EXPECT_TRUE(sniff_signature(late_tar));
  // "%PDF-" at offset 8200 lies past kSignatureBytes, where sniff_signature clips its input, so it
  // is not seen.
  EXPECT_FALSE(sniff_signature(padded("", 8200) + "%PDF-"));
  // A transport stream damaged past the first 8 KiB still counts.
  std::string stream = packets(0, 188, 60);
  // Sixty 188-byte packets make 11,280 bytes; the damage at 9,400 falls past the 8,192 bytes the
  // sniffer looks at.
  stream[188 * 50] = 'x';
  EXPECT_EQ(sniff_signature(stream)->extension, "ts");
}

}  // namespace
}  // namespace ordanex
