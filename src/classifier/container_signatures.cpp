// Containers whose first bytes say little until their structure is read:
// ISO media, RIFF/FORM, Ogg, ZIP and Matroska.

#include <algorithm>
#include <array>
#include <string_view>

#include "classifier/signature_formats.hpp"

namespace ordanex::signature {
namespace {

using namespace std::string_view_literals;

struct Brand {
  std::string_view brand;
  Format format;
};

// Brands that name what the file holds. Generic brands (isom, mp41, ...)
// are not here: they fit audio and video alike.
constexpr Brand kBrands[] = {
    {"heic", Format::kHeic}, {"heix", Format::kHeic},      {"heim", Format::kHeic}, {"heis", Format::kHeic},
    {"hevc", Format::kHeic}, {"hevx", Format::kHeic},      {"hevm", Format::kHeic}, {"hevs", Format::kHeic},
    {"avif", Format::kAvif}, {"avis", Format::kAvif},      {"crx ", Format::kCr3},  {"M4A ", Format::kM4a},
    {"M4B ", Format::kM4b},  {"M4P ", Format::kM4p},       {"M4V ", Format::kM4v},  {"M4VH", Format::kM4v},
    {"M4VP", Format::kM4v},  {"qt  ", Format::kQuickTime}, {"F4V ", Format::kF4v},  {"F4P ", Format::kF4v},
    {"3g2a", Format::k3g2},  {"3g2b", Format::k3g2},       {"3g2c", Format::k3g2},
};

// HEIF structure brands: the image brand among the compatible ones names
// the coding (HEVC or AV1) of what is still one kind of file, a picture.
constexpr std::string_view kHeifBrands[] = {"mif1", "msf1"};

std::optional<Format> brand_format(std::string_view brand) {
  for (const Brand& b : kBrands) {
    if (b.brand == brand) return b.format;
  }
  if (brand.starts_with("3gp") || brand.starts_with("3gg") || brand.starts_with("3ge") || brand.starts_with("3gs")) {
    return Format::k3gp;
  }
  return std::nullopt;
}

bool is_heif_brand(std::string_view brand) {
  for (std::string_view b : kHeifBrands) {
    if (b == brand) return true;
  }
  return false;
}

}  // namespace

std::optional<Format> sniff_iso_media(std::string_view head, FileWindow& file) {
  auto size = u32be_at(head, 0);
  if (!size) return std::nullopt;
  if (has_at(head, 4, "ftyp")) {
    if (*size < 16 || *size % 4 != 0 || head.size() < 16) return std::nullopt;
    // The major brand says what the file is. Compatible brands only say
    // what else may play it ("also a 3GP file"), never what it holds.
    const std::string_view major = head.substr(8, 4);
    if (auto f = brand_format(major)) return f;
    if (is_heif_brand(major)) {
      const std::size_t end = std::min<std::size_t>(*size, head.size());
      for (std::size_t at = 16; at + 4 <= end; at += 4) {
        auto f = brand_format(head.substr(at, 4));
        if (f == Format::kHeic || f == Format::kAvif) return f;
      }
      return Format::kHeif;
    }
    // A generic brand (isom, mp41, mp42 ...) fits songs and films alike:
    // the tracks decide.
    return iso_track_kind(file).value_or(Format::kIsoMedia);
  }
  // QuickTime files older than the ftyp box start with one of these atoms.
  // The size's first byte is zero, which no text begins with.
  if (head[0] == '\0' && *size >= 8) {
    for (std::string_view atom : {"moov"sv, "mdat"sv, "wide"sv, "pnot"sv}) {
      if (has_at(head, 4, atom)) return Format::kQuickTime;
    }
  }
  return std::nullopt;
}

std::optional<Format> sniff_riff(std::string_view head) {
  if (has_at(head, 0, "RIFF") || has_at(head, 0, "RF64")) {
    if (has_at(head, 8, "WAVE")) return Format::kWav;
    if (has_at(head, 8, "AVI ")) return Format::kAvi;
    if (has_at(head, 8, "WEBP")) return Format::kWebp;
    return std::nullopt;
  }
  if (has_at(head, 0, "FORM") && (has_at(head, 8, "AIFF") || has_at(head, 8, "AIFC"))) return Format::kAiff;
  return std::nullopt;
}

std::optional<Format> sniff_ogg(std::string_view head) {
  // Version 0 and the flag of a stream's first page.
  if (!has_at(head, 0, "OggS\0"sv) || (u8_at(head, 5).value_or(0) & 0x02) == 0) return std::nullopt;
  auto segments = u8_at(head, 26);
  if (!segments) return std::nullopt;
  const std::size_t packet = 27 + *segments;
  if (has_at(head, packet, "\x01vorbis")) return Format::kOggVorbis;
  if (has_at(head, packet, "OpusHead")) return Format::kOpus;
  if (has_at(head, packet, "Speex   ")) return Format::kSpeex;
  if (has_at(head, packet,
             "\x7F"
             "FLAC"))
    return Format::kOggFlac;
  if (has_at(head, packet, "\x80theora")) return Format::kOggTheora;
  return Format::kOgg;
}

namespace {

struct ZipEntry {
  std::string_view name;
  std::string_view stored;  // the entry's bytes when stored uncompressed and inside the buffer
};

// The local header at `at`, when it lies wholly in the buffer.
std::optional<ZipEntry> zip_entry_at(std::string_view head, std::size_t at) {
  auto method = u16le_at(head, at + 8);
  auto compressed = u32le_at(head, at + 18);
  auto name_length = u16le_at(head, at + 26);
  auto extra_length = u16le_at(head, at + 28);
  if (!method || !compressed || !name_length || !extra_length) return std::nullopt;
  const std::size_t name_at = at + 30;
  if (head.size() < name_at + *name_length) return std::nullopt;
  ZipEntry entry{head.substr(name_at, *name_length), {}};
  const std::size_t data_at = name_at + *name_length + *extra_length;
  if (*method == 0 && head.size() >= data_at + *compressed) entry.stored = head.substr(data_at, *compressed);
  return entry;
}

struct PackageKind {
  std::string_view mimetype;
  Format format;
};
constexpr PackageKind kPackages[] = {
    {"application/epub+zip", Format::kEpub},
    {"application/vnd.oasis.opendocument.text", Format::kOdt},
    {"application/vnd.oasis.opendocument.spreadsheet", Format::kOds},
    {"application/vnd.oasis.opendocument.presentation", Format::kOdp},
    {"application/vnd.oasis.opendocument.graphics", Format::kOdg},
    {"application/vnd.oasis.opendocument.chart", Format::kOdc},
    {"application/vnd.oasis.opendocument.formula", Format::kOdf},
    {"application/vnd.oasis.opendocument.image", Format::kOdi},
    {"application/vnd.oasis.opendocument.base", Format::kOdb},
    {"application/vnd.oasis.opendocument.text-master", Format::kOdm},
    {"application/vnd.oasis.opendocument.text-web", Format::kOth},
    {"application/vnd.oasis.opendocument.text-template", Format::kOtt},
    {"application/vnd.oasis.opendocument.spreadsheet-template", Format::kOts},
    {"application/vnd.oasis.opendocument.presentation-template", Format::kOtp},
    {"application/vnd.oasis.opendocument.graphics-template", Format::kOtg},
};

}  // namespace

std::optional<Format> sniff_zip(std::string_view head, FileWindow& file) {
  if (has_at(head, 0, "PK\x05\x06") || has_at(head, 0, "PK\x07\x08")) return Format::kZip;
  if (!has_at(head, 0, "PK\x03\x04")) return std::nullopt;
  auto first = zip_entry_at(head, 0);
  // EPUB and ODF put a stored "mimetype" entry first, so the kind is certain.
  if (first && first->name == "mimetype") {
    for (const PackageKind& p : kPackages) {
      if (first->stored == p.mimetype) return p.format;
    }
  }
  // OOXML, by the entries whose local headers lie in the head.
  OfficeParts office;
  for (std::size_t at = 0; at != std::string_view::npos; at = head.find("PK\x03\x04", at + 4)) {
    auto entry = zip_entry_at(head, at);
    if (!entry) break;
    office.see(entry->name);
  }
  if (auto format = office.format()) return format;
  // Writers that put the content-types part last: the central directory
  // at the end of the file lists every entry.
  return zip_directory_kind(file).value_or(Format::kZip);
}

std::optional<Format> sniff_matroska(std::string_view head) {
  if (!has_at(head, 0, "\x1A\x45\xDF\xA3")) return std::nullopt;
  // DocType element (0x4282) with a one-byte size.
  if (head.find("\x42\x82\x84webm") != std::string_view::npos) return Format::kWebm;
  // CodecID elements (0x86) of the tracks: an audio-only file has no "V_".
  bool audio = false;
  for (std::size_t at = head.find('\x86'); at != std::string_view::npos; at = head.find('\x86', at + 1)) {
    auto size = u8_at(head, at + 1);
    if (!size || (*size & 0x80) == 0) continue;
    if (has_at(head, at + 2, "V_")) return Format::kMatroska;
    if (has_at(head, at + 2, "A_")) audio = true;
  }
  return audio ? Format::kMatroskaAudio : Format::kMatroska;
}

}  // namespace ordanex::signature
