#pragma once
// The formats the sniffer knows and the checks it runs; shared by the
// sniffer's source files and their tests only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "classifier/signature_sniffer.hpp"

namespace ordanex::signature {

enum class Format : std::uint8_t {
  // images
  kJpeg,
  kPng,
  kGif,
  kWebp,
  kBmp,
  kTiff,
  kIco,
  kPsd,
  kXcf,
  kJp2,
  kJxl,
  kExr,
  kHeic,
  kHeif,
  kAvif,
  kCr2,
  kCr3,
  kOrf,
  kRw2,
  kRaf,
  // videos
  kMp4,
  kM4v,
  kQuickTime,
  k3gp,
  k3g2,
  kF4v,
  kMatroska,
  kWebm,
  kAvi,
  kFlv,
  kMpegProgram,
  kMpegVideo,
  kMpegTs,
  kM2ts,
  kOggTheora,
  // audio
  kM4a,
  kM4b,
  kM4p,
  kMatroskaAudio,
  kWav,
  kAiff,
  kMp3,
  kAac,
  kFlac,
  kOggVorbis,
  kOggFlac,
  kOpus,
  kSpeex,
  kMidi,
  kAmr,
  kAmrWb,
  kApe,
  kWavPack,
  kCaf,
  kAu,
  kTta,
  kDsf,
  // containers that may hold several kinds
  kAsf,
  kOgg,
  kOle2,
  kIsoMedia,
  // documents
  kPdf,
  kEpub,
  kOdt,
  kOds,
  kOdp,
  kOdg,
  kOdc,
  kOdf,
  kOdi,
  kOdb,
  kOdm,
  kOth,
  kOtt,
  kOts,
  kOtp,
  kOtg,
  kDocx,
  kXlsx,
  kPptx,
  kMobi,
  // archives
  kZip,
  kGzip,
  kBzip2,
  kXz,
  kZstd,
  k7z,
  kRar,
  kTar,
  kLzip,
  kCab,
  // programs
  kElf,
  kPe,
  kMachO,
  kJavaClass,
  kWasm,
  kRpm,
  // data
  kSqlite,
  // fonts
  kTtf,
  kOtf,
  kTtc,
  kWoff,
  kWoff2,
  kEot,
  // shortcuts
  kLnk,
  kCount,
};

// The MIME type and usual extension of each format: the one place these
// names are chosen.
SniffedFormat describe(Format format);

// A fixed byte string at a fixed offset: enough for signatures that no text
// or other format begins with.
struct Magic {
  std::size_t offset;
  std::string_view bytes;
  Format format;
};
std::span<const Magic> plain_magics();

// A file's bytes seen through its head and, when `more` is given, through a
// few bounded reads of the file (kDeepReads, each at least 4 KiB and at most
// kDeepReadBytes). Without `more` only the head is visible. Not thread-safe.
class FileWindow {
 public:
  FileWindow(std::string_view head, const FileBytes* more);
  // Exactly `length` bytes from `offset`, or nothing (past the end, read
  // budget spent, read failed). The view lasts until the next call.
  std::optional<std::string_view> at(std::uint64_t offset, std::size_t length);
  // The file's size; the head's when the file cannot be read further.
  std::uint64_t size() const { return more_ != nullptr ? more_->size : head_.size(); }
  bool reads_file() const { return more_ != nullptr; }

 private:
  std::string_view head_;
  const FileBytes* more_;
  std::string window_;
  std::uint64_t window_at_ = 0;
  int reads_left_ = kDeepReads;
};

// Structural checks, each for signatures a plain comparison would get wrong.
// The first two look past the head when `file` reads the file.
std::optional<Format> sniff_iso_media(std::string_view head, FileWindow& file);  // ftyp brands, track handlers
std::optional<Format> sniff_zip(std::string_view head, FileWindow& file);        // ODF, EPUB, OOXML inside
std::optional<Format> sniff_riff(std::string_view head);                         // RIFF and FORM chunks
std::optional<Format> sniff_ogg(std::string_view head);                          // by the first packet
std::optional<Format> sniff_matroska(std::string_view head);                     // doc type and track codecs
std::optional<Format> sniff_guarded(std::string_view head);                      // weak signatures with header checks

// Byte helpers over a buffer that may be shorter than asked for.
inline bool has_at(std::string_view head, std::size_t offset, std::string_view bytes) {
  return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
}
inline std::optional<std::uint32_t> u8_at(std::string_view head, std::size_t offset) {
  if (offset >= head.size()) return std::nullopt;
  return static_cast<std::uint8_t>(head[offset]);
}
std::optional<std::uint32_t> u16be_at(std::string_view head, std::size_t offset);
std::optional<std::uint32_t> u16le_at(std::string_view head, std::size_t offset);
std::optional<std::uint32_t> u32be_at(std::string_view head, std::size_t offset);
std::optional<std::uint32_t> u32le_at(std::string_view head, std::size_t offset);
std::optional<std::uint64_t> u64be_at(std::string_view head, std::size_t offset);

// The kind an ISO media file's tracks show: kMp4 with any video track,
// kM4a with sound tracks only; nothing when the "moov" box or a track's
// handler cannot be reached.
std::optional<Format> iso_track_kind(FileWindow& file);
// What the entry names of an OOXML package show: the content-types part
// and a part folder that names the kind.
struct OfficeParts {
  bool content_types = false;
  std::optional<Format> kind;
  void see(std::string_view entry_name);
  std::optional<Format> format() const { return content_types ? kind : std::nullopt; }
};
// The kind of office document a ZIP file's central directory names
// (kDocx, kXlsx, kPptx); nothing for other archives or when it cannot be read.
std::optional<Format> zip_directory_kind(FileWindow& file);

}  // namespace ordanex::signature
