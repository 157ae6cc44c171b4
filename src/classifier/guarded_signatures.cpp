// Signatures too short or too common to trust alone, each confirmed by a
// look at the header behind it.

#include <bit>
#include <string_view>

#include "classifier/signature_formats.hpp"

namespace ordanex::signature {
namespace {

using namespace std::string_view_literals;

// "MZ" begins many texts; a program also has "PE\0\0" where its header says.
bool is_pe(std::string_view head) {
  if (!has_at(head, 0, "MZ")) return false;
  auto pe_at = u32le_at(head, 0x3C);
  return pe_at && *pe_at >= 0x40 && has_at(head, *pe_at, "PE\0\0"sv);
}

// CAFEBABE starts both Java classes and Mach-O universal binaries: a
// universal binary counts its architectures next (a few), a class gives
// its version (major 45 and up).
std::optional<Format> cafebabe(std::string_view head) {
  if (!has_at(head, 0, "\xCA\xFE\xBA\xBE") && !has_at(head, 0, "\xCA\xFE\xBA\xBF")) return std::nullopt;
  auto word = u32be_at(head, 4);
  if (!word) return std::nullopt;
  if (*word >= 1 && *word <= 30) return Format::kMachO;
  if (has_at(head, 3, "\xBE")) {
    auto major = u16be_at(head, 6);
    if (major && *major >= 45 && *major <= 100) return Format::kJavaClass;
  }
  return std::nullopt;
}

bool is_bmp(std::string_view head) {
  if (!has_at(head, 0, "BM") || !has_at(head, 6, "\0\0\0\0"sv)) return false;
  auto dib = u32le_at(head, 14);
  if (!dib) return false;
  for (std::uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) {
    if (*dib == known) return true;
  }
  return false;
}

bool is_ico(std::string_view head) {
  if (!has_at(head, 0, "\0\0\x01\0"sv)) return false;
  auto count = u16le_at(head, 4);
  auto reserved = u8_at(head, 9);
  auto planes = u16le_at(head, 10);
  auto bits = u16le_at(head, 12);
  auto offset = u32le_at(head, 18);
  if (!count || !reserved || !planes || !bits || !offset) return false;
  const bool known_bits = *bits == 0 || *bits == 24 || (*bits <= 32 && std::has_single_bit(*bits));
  return *count >= 1 && *reserved == 0 && *planes <= 1 && known_bits && *offset >= 6 + 16 * *count;
}

// The table directory of TrueType and OpenType fonts: searchRange is 16
// times the largest power of two not above the number of tables.
bool is_sfnt_directory(std::string_view head) {
  auto tables = u16be_at(head, 4);
  auto search_range = u16be_at(head, 6);
  if (!tables || !search_range || *tables == 0 || *tables > 64) return false;
  return *search_range == 16 * std::bit_floor(*tables);
}

bool is_eot(std::string_view head) {
  auto version = u32le_at(head, 8);
  if (!has_at(head, 34, "LP") || !version) return false;
  return *version == 0x00010000 || *version == 0x00020001 || *version == 0x00020002;
}

// A sync byte at the start of every packet, at least four packets deep.
bool has_packets(std::string_view head, std::size_t first, std::size_t packet) {
  constexpr std::size_t kPackets = 4;
  if (head.size() < first + packet * (kPackets - 1) + 1) return false;
  for (std::size_t at = first; at < head.size(); at += packet) {
    if (head[at] != '\x47') return false;
  }
  return true;
}

// The length of the MPEG audio layer III frame whose header is at `at`, or 0.
std::size_t mp3_frame_length(std::string_view head, std::size_t at) {
  auto header = u32be_at(head, at);
  if (!header || (*header >> 21) != 0x7FF) return 0;
  const std::uint32_t version = (*header >> 19) & 3;  // 0: 2.5, 2: 2, 3: 1
  const std::uint32_t layer = (*header >> 17) & 3;    // 1: layer III
  const std::uint32_t bitrate_index = (*header >> 12) & 15;
  const std::uint32_t rate_index = (*header >> 10) & 3;
  const std::uint32_t padding = (*header >> 9) & 1;
  if (version == 1 || layer != 1 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return 0;
  constexpr std::uint32_t kBitratesV1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  constexpr std::uint32_t kBitratesV2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  constexpr std::uint32_t kRates[] = {44100, 48000, 32000};
  const bool v1 = version == 3;
  const std::uint32_t bitrate = (v1 ? kBitratesV1 : kBitratesV2)[bitrate_index] * 1000;
  const std::uint32_t rate = kRates[rate_index] >> (v1 ? 0 : version == 2 ? 1 : 2);
  return (v1 ? 144 : 72) * bitrate / rate + padding;
}

// Two frames in a row: one 11-bit sync is too weak alone.
bool has_mp3_frames(std::string_view head, std::size_t at) {
  const std::size_t length = mp3_frame_length(head, at);
  return length != 0 && mp3_frame_length(head, at + length) != 0;
}

std::size_t adts_frame_length(std::string_view head, std::size_t at) {
  auto header = u16be_at(head, at);
  auto rate = u8_at(head, at + 2);
  auto b3 = u8_at(head, at + 3), b4 = u8_at(head, at + 4), b5 = u8_at(head, at + 5);
  if (!header || !rate || !b5 || (*header & 0xFFF6) != 0xFFF0 || ((*rate >> 2) & 15) > 12) return 0;
  const std::size_t length = ((*b3 & 3u) << 11) | (*b4 << 3) | (*b5 >> 5);
  return length >= 7 ? length : 0;
}

bool has_adts_frames(std::string_view head, std::size_t at) {
  const std::size_t length = adts_frame_length(head, at);
  return length != 0 && adts_frame_length(head, at + length) != 0;
}

bool is_ape(std::string_view head, std::size_t at) {
  auto version = u16le_at(head, at + 4);
  return has_at(head, at, "MAC ") && version && *version >= 3800 && *version <= 4200;
}

// An ID3v2 tag leads MP3 files, and sometimes FLAC, AAC and others: what
// follows the tag decides. A tag reaching past the buffer is taken for MP3,
// the format it was made for.
std::optional<Format> after_id3(std::string_view head) {
  auto version = u8_at(head, 3);
  auto flags = u8_at(head, 5);
  if (!has_at(head, 0, "ID3") || !version || *version < 2 || *version > 4 || !flags || head.size() < 10) {
    return std::nullopt;
  }
  std::size_t size = 0;
  for (std::size_t i = 6; i < 10; ++i) {
    const auto byte = static_cast<std::uint8_t>(head[i]);
    if (byte & 0x80) return std::nullopt;
    size = (size << 7) | byte;
  }
  const std::size_t at = 10 + size + ((*flags & 0x10) ? 10 : 0);
  if (has_at(head, at, "fLaC")) return Format::kFlac;
  if (has_at(head, at, "TTA1")) return Format::kTta;
  if (is_ape(head, at)) return Format::kApe;
  if (adts_frame_length(head, at) != 0) return Format::kAac;
  return Format::kMp3;
}

bool is_bzip2(std::string_view head) {
  auto level = u8_at(head, 3);
  return has_at(head, 0, "BZh") && level && *level >= '1' && *level <= '9' &&
         (has_at(head, 4, "\x31\x41\x59\x26\x53\x59") || has_at(head, 4, "\x17\x72\x45\x38\x50\x90"));
}

}  // namespace

std::optional<Format> sniff_guarded(std::string_view head) {
  if (is_pe(head)) return Format::kPe;
  if (auto f = cafebabe(head)) return f;
  if (is_bmp(head)) return Format::kBmp;
  if (is_ico(head)) return Format::kIco;
  if ((has_at(head, 0, "\0\x01\0\0"sv) || has_at(head, 0, "true")) && is_sfnt_directory(head)) return Format::kTtf;
  if (has_at(head, 0, "OTTO") && is_sfnt_directory(head)) return Format::kOtf;
  if (is_eot(head)) return Format::kEot;
  if (is_bzip2(head)) return Format::kBzip2;
  if (is_ape(head, 0)) return Format::kApe;
  if (auto f = after_id3(head)) return f;
  if (has_mp3_frames(head, 0)) return Format::kMp3;
  if (has_adts_frames(head, 0)) return Format::kAac;
  if (has_packets(head, 0, 188)) return Format::kMpegTs;
  if (has_packets(head, 4, 192)) return Format::kM2ts;
  return std::nullopt;
}

}  // namespace ordanex::signature
