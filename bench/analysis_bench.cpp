// The analysis benchmark's jobs, run by bench/analysis:
//   ordanex-analysis-bench generate ROOT [FILES]   a deterministic corpus
//   ordanex-analysis-bench bigfile PATH [MIB]      a file of pseudo-random bytes
//   ordanex-analysis-bench scan ROOT               one folder scan
//   ordanex-analysis-bench duplicates ROOT OUT     scan + duplicate detection (whole files); the sets go to OUT
//   ordanex-analysis-bench hash PATH               hash_file of the whole file
//   ordanex-analysis-bench analyze ROOT STATE cold|warm  one run_analysis (cold: the scan cache off)
//   ordanex-analysis-bench phases ROOT STATE       the steps of an analysis timed one by one
//   ordanex-analysis-bench json ROOT STATE OUT [warm]  the plan of one analysis as JSON (id and time blanked;
//                                                    warm: the scan cache of STATE on)

// clang-format off
#include <stdio.h>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/duplicate_detection.hpp"
#include "analysis/file_hash.hpp"
#include "analysis_pipeline/run_analysis.hpp"
#include "batch_classifier/classify_files.hpp"
#include "classifier/media_metadata.hpp"
#include "planner/plan_builder.hpp"
#include "scanner/folder_scan.hpp"
#include "state/operation_guard.hpp"
#include "state/plan_state.hpp"

namespace {

using Steady = std::chrono::steady_clock;

// Milliseconds elapsed on the steady clock since start, kept as a fraction so that steps under a
// millisecond still show in the printed timings.
double ms_since(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Peak resident set of this process so far. ru_maxrss is in kilobytes on Linux, so dividing by
// 1024 gives MiB. The value never drops, so a late call reports the highest point of the whole
// run.
double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// ---------------------------------------------------------------- corpus

using Random = std::mt19937_64;

// Appends the low 16 bits of v, high byte first. The masks drop any bits above 16.
void put_u16be(std::string& out, unsigned v) {
  out += static_cast<char>((v >> 8) & 0xff);
  out += static_cast<char>(v & 0xff);
}
// Appends the low 16 bits of v, low byte first, which matches the "II" byte order of the TIFF
// block.
void put_u16le(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
// Appends all 32 bits of v little-endian, as two 16-bit halves with the low half first.
void put_u32le(std::string& out, unsigned v) {
  put_u16le(out, v & 0xffff);
  put_u16le(out, v >> 16);
}

// A 16x16 grey baseline JPEG from libjpeg, the EXIF block goes in after SOI.
std::string small_jpeg(int shade) {
  // The default error manager from jpeg_std_error deals with any libjpeg failure on its own, so no
  // later step checks a result.
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest makes libjpeg allocate the output buffer and fill in buffer and size when
  // compression finishes. The buffer is released with std::free once it has been copied.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = 16;
  info.image_height = 16;
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(16);
  for (int y = 0; y < 16; ++y) {
    // Each pixel is a diagonal gradient offset by shade and wrapped to a byte. For shade 30 the
    // top row runs 30, 38, 46 and so on, and each row below adds 4. The eight shades used by
    // generate therefore give eight different images.
    for (int x = 0; x < 16; ++x) row[x] = static_cast<unsigned char>((shade + x * 8 + y * 4) & 0xff);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The bytes are copied into a string before the buffer is freed, so the result owns them.
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

// APP1 with a little-endian TIFF block: IFD0 Make, Model and the pointer to
// an EXIF IFD holding DateTimeOriginal.
std::string exif_segment(const std::string& make, const std::string& model, const std::string& date) {
  // TIFF header: "II", the 42 marker ('*' plus a zero byte), then offset 8 for IFD0, which
  // therefore starts right after the header.
  std::string tiff = "II*";
  tiff += '\0';
  put_u32le(tiff, 8);
  // Offsets count from the start of the TIFF header. An IFD is a 2-byte count, 12 bytes per entry
  // and a 4-byte next offset. So IFD0 takes 2 + 3*12 + 4 = 42 bytes and the EXIF IFD starts at 8 +
  // 42 = 50. The EXIF IFD takes 2 + 12 + 4 = 18 bytes, so the strings begin at 68.
  const unsigned ifd0_entries = 3;
  const unsigned ifd0_size = 2 + ifd0_entries * 12 + 4;
  const unsigned exif_ifd = 8 + ifd0_size;
  const unsigned exif_size = 2 + 12 + 4;
  unsigned data = exif_ifd + exif_size;
  std::string values;
  // Writes one ASCII entry. Its count includes the terminating zero, and its offset points where
  // the string will sit in values. values grows with each call, so entries must be added in the
  // order their strings are laid out.
  const auto entry = [&](std::string& ifd, unsigned tag, const std::string& text) {
    put_u16le(ifd, tag);
    put_u16le(ifd, 2);  // ASCII
    put_u32le(ifd, static_cast<unsigned>(text.size() + 1));
    put_u32le(ifd, data + static_cast<unsigned>(values.size()));
    values += text;
    values += '\0';
  };
  std::string ifd0;
  put_u16le(ifd0, ifd0_entries);
  entry(ifd0, 0x010f, make);
  entry(ifd0, 0x0110, model);
  // The third IFD0 entry is a single LONG whose inline value is the offset of the EXIF IFD (50).
  put_u16le(ifd0, 0x8769);
  put_u16le(ifd0, 4);  // LONG
  put_u32le(ifd0, 1);
  put_u32le(ifd0, exif_ifd);
  // A next-IFD offset of zero ends the chain after IFD0; the EXIF IFD below ends the same way.
  put_u32le(ifd0, 0);
  std::string exif;
  put_u16le(exif, 1);
  entry(exif, 0x9003, date);
  put_u32le(exif, 0);
  // Header, IFD0, EXIF IFD, then strings: exactly the layout the offsets above assume. Reordering
  // these parts would make every pointer wrong.
  tiff += ifd0 + exif + values;
  std::string segment = "\xff\xe1";
  // The segment length counts its own two bytes, the six-byte identifier and the TIFF block, but
  // not the FF E1 marker.
  put_u16be(segment, static_cast<unsigned>(2 + 6 + tiff.size()));
  // The string is built from a length so that the two embedded zero bytes are kept.
  segment += std::string("Exif\0\0", 6);
  return segment + tiff;
}

// ID3v2.3 with title, artist and album, then MPEG-1 layer III frames.
std::string mp3(const std::string& title, const std::string& artist, const std::string& album, std::size_t size) {
  std::string frames;
  // Each frame is a 4-character id, a plain 32-bit big-endian size, two zero flag bytes, then the
  // body. The body is one encoding byte followed by the text with no terminator, so the size is
  // the text length plus one.
  const auto text_frame = [&](const char* id, const std::string& text) {
    frames += id;
    const unsigned length = static_cast<unsigned>(text.size() + 1);
    frames += static_cast<char>(length >> 24);
    frames += static_cast<char>((length >> 16) & 0xff);
    frames += static_cast<char>((length >> 8) & 0xff);
    frames += static_cast<char>(length & 0xff);
    frames += std::string(2, '\0');
    frames += '\0';  // ISO-8859-1
    frames += text;
  };
  text_frame("TIT2", title);
  text_frame("TPE1", artist);
  text_frame("TALB", album);
  // The header is "ID3", version 3, revision 0 and zero flags, then the tag size in syncsafe form,
  // 7 bits per byte. For 300 bytes of frames the four bytes are 0, 0, 2, 44 (2 * 128 + 44).
  std::string out = "ID3\x03";
  out += std::string(2, '\0');
  const unsigned n = static_cast<unsigned>(frames.size());
  out += static_cast<char>((n >> 21) & 0x7f);
  out += static_cast<char>((n >> 14) & 0x7f);
  out += static_cast<char>((n >> 7) & 0x7f);
  out += static_cast<char>(n & 0x7f);
  out += frames;
  // Pads with fixed audio frames until at least size bytes are reached, so the file can overshoot
  // size by up to one 417-byte frame. When the tags alone already reach size, no frame is added.
  while (out.size() < size) {
    std::string frame = "\xff\xfb\x90\x64";
    frame.resize(417, '\0');
    out += frame;
  }
  return out;
}

std::string pdf(const std::string& text) {
  std::string out = "%PDF-1.4\n";
  // Byte offset of each object, recorded just before it is appended, for the cross-reference
  // table.
  std::vector<std::size_t> offsets;
  // The caller's text goes in verbatim as the string operand of Tj and is drawn once in font F1.
  const std::string stream = "BT /F1 12 Tf 72 720 Td (" + text + ") Tj ET";
  const std::string objects[] = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>",
      "<</Length " + std::to_string(stream.size()) + ">>stream\n" + stream + "\nendstream",
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
  };
  // Objects are numbered 1 to 5 in array order, which the "n 0 R" references inside them rely on.
  for (std::size_t i = 0; i < 5; ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj" + objects[i] + "endobj\n";
  }
  const std::size_t xref = out.size();
  // The table covers objects 0 to 5: the free head entry 0, then one 20-byte in-use line per
  // object.
  out += "xref\n0 6\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    // Each offset is zero-padded to ten digits, giving the fixed-width lines the table needs.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  // startxref gives the byte offset where the table begins, taken before the table was written.
  out += "trailer<</Size 6/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

const char* const kWords[] = {"invoice", "meeting", "report", "the",     "budget", "project", "and",  "notes",
                              "quarter", "client",  "total",  "summary", "of",     "draft",   "plan", "review",
                              "data",    "status",  "team",   "release", "recipe", "travel",  "tax",  "contract"};

// Appends random words, ending about one in twelve with a full stop and newline. It then cuts the
// result to exactly size bytes, which may split the last word; the reserve covers that one word of
// overshoot.
std::string prose(Random& random, std::size_t size) {
  std::string out;
  out.reserve(size + 16);
  while (out.size() < size) {
    out += kWords[random() % std::size(kWords)];
    out += random() % 12 == 0 ? ".\n" : " ";
  }
  out.resize(size);
  return out;
}

// Repeats small C-style functions, each with a random name suffix below 1000 and a multiplier
// equal to the loop count. It then truncates to exactly size, so the last function is usually cut
// off.
std::string code(Random& random, std::size_t size) {
  std::string out;
  out.reserve(size + 64);
  for (int i = 0; out.size() < size; ++i) {
    out += "int compute_" + std::to_string(random() % 1000) + "(int value) {\n  return value * " + std::to_string(i) +
           ";  // " + kWords[random() % std::size(kWords)] + "\n}\n";
  }
  out.resize(size);
  return out;
}

// Fills 8 random bytes at a time, in host byte order. A tail shorter than 8 bytes stays zero, so
// size 20 gives 16 random bytes and 4 zeros, and any size below 8 gives all zeros.
std::string binary(Random& random, std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t v = random();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

// Creates or truncates path and writes content, retrying short writes. Returns true only when
// every byte was written, and false when the open fails or a write returns zero or an error.
bool write_file(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == content.size();
}

// Kinds by share of the files: text 25%, code 20%, photos 20%, songs 10%,
// a few PDFs, the rest unknown binaries. One file in ten repeats the
// content of an earlier one under another name. Sizes are log-normal
// (median 4 KiB); names cluster around a few stems per kind.
int generate(const std::string& root, long files) {
  // Fixed seed, and every later draw comes from this one engine in a fixed order, so the same
  // FILES count gives the same tree. Adding or reordering a random() call changes every file after
  // it.
  Random random(20240611);
  // Log-normal with mu = ln 4096 and sigma 1.5. The median size is 4 KiB, and one sigma either
  // side spans about 0.9 KiB to 18 KiB.
  std::lognormal_distribution<double> size_of(std::log(4096.0), 1.5);
  // One folder per hundred files, with at least one. For 100000 files that is 1000 boxes; box i
  // goes under area(i mod 10), so each area holds 100 boxes.
  const long folders = std::max(1L, files / 100);
  std::vector<std::string> dirs;
  for (long i = 0; i < folders; ++i) {
    dirs.push_back(root + "/area" + std::to_string(i % 10) + "/box" + std::to_string(i));
  }
  std::filesystem::create_directories(root);
  for (const std::string& dir : dirs) std::filesystem::create_directories(dir);

  // Eight JPEG bodies are encoded once and reused, so libjpeg runs eight times however many photos
  // are made.
  std::vector<std::string> jpeg_bodies;
  for (int shade = 0; shade < 8; ++shade) jpeg_bodies.push_back(small_jpeg(shade * 30));
  const char* cameras[][2] = {{"Canon", "Canon EOS 80D"}, {"NIKON CORPORATION", "NIKON D750"}, {"Apple", "iPhone 13"}};
  const char* artists[] = {"The Examples", "Quiet Band", "Loud Choir"};

  // Only files from the main branches are recorded, never copies. A copy therefore always repeats
  // an original, along with its extension.
  std::vector<std::pair<std::string, std::string>> written;  // extension, path: for duplicates
  long pdfs = 0;
  for (long i = 0; i < files; ++i) {
    const std::string& dir = dirs[static_cast<std::size_t>(random() % dirs.size())];
    // A size is drawn for every file, copies included, so the sequence of draws stays fixed. It is
    // clamped to between 16 bytes and 32 MiB.
    const auto size = static_cast<std::size_t>(std::clamp(size_of(random), 16.0, 32.0 * 1024 * 1024));
    std::string name;
    std::string content;
    // Copies start only after the first eleven files, so written already holds at least eleven
    // entries when one is picked. From then on, about one file in ten is a copy.
    if (i > 10 && random() % 10 == 0) {
      const auto& [extension, source] = written[random() % written.size()];
      std::error_code ignored;
      name = "copy of " + std::to_string(i) + extension;
      std::ifstream in(source, std::ios::binary);
      // Reads the whole source back and writes it under a new name in a random folder, giving an
      // exact duplicate.
      content.assign(std::istreambuf_iterator<char>(in), {});
      if (!write_file(dir + "/" + name, content)) return 1;
      continue;
    }
    // kind splits 0..99 into the shares of the header. 0-24 is text, 25-44 code, 45-64 photos and
    // 65-74 songs. 75 is a PDF while fewer than 50 exist. Everything else, including 75 after
    // that, is a blob.
    const unsigned kind = random() % 100;
    if (kind < 25) {
      static const char* const ext[] = {".txt", ".md", ".csv"};
      name = std::string(random() % 2 ? "notes_" : "meeting-notes ") + std::to_string(i) + ext[random() % 3];
      // Text and code are capped at 256 KiB, whatever size was drawn.
      content = prose(random, std::min<std::size_t>(size, 256 * 1024));
    } else if (kind < 45) {
      static const char* const ext[] = {".cpp", ".py", ".js", ".h"};
      name = "module_" + std::to_string(i) + ext[random() % 4];
      content = code(random, std::min<std::size_t>(size, 256 * 1024));
    } else if (kind < 65) {
      const auto& camera = cameras[random() % 3];
      char date[32];
      // An EXIF-style "YYYY:MM:DD HH:MM:SS" string with a fixed hour of 12. Days stop at 28, so
      // every month gets a valid day.
      std::snprintf(date, sizeof date, "20%02d:%02d:%02d 12:%02d:00", 15 + static_cast<int>(random() % 9),
                    1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 28),
                    static_cast<int>(random() % 60));
      const std::string& body = jpeg_bodies[random() % jpeg_bodies.size()];
      // The EXIF segment is spliced in right after the two-byte SOI marker, ahead of the segments
      // libjpeg wrote.
      content = body.substr(0, 2) + exif_segment(camera[0], camera[1], date) + body.substr(2);
      if (content.size() < size) content += binary(random, size - content.size());  // after EOI
      name = (random() % 2 ? "IMG_" : "DSC0") + std::to_string(i) + ".jpg";
    } else if (kind < 75) {
      // Song names cycle through 20 track stems and albums through 7, so many songs share a stem.
      name = "track" + std::to_string(i % 20) + " - " + std::to_string(i) + ".mp3";
      content = mp3("Song " + std::to_string(i), artists[random() % 3], "Album " + std::to_string(i % 7), size);
    } else if (kind == 75 && pdfs < 50) {
      ++pdfs;
      name = "invoice-" + std::to_string(i) + ".pdf";
      content = pdf("Invoice " + std::to_string(i) + " total amount due");
    } else {
      // A third of the blobs get no extension, which written then records as "".
      static const char* const ext[] = {".bin", ".dat", ""};
      name = "blob" + std::to_string(i) + ext[random() % 3];
      content = binary(random, size);
    }
    const std::string path = dir + "/" + name;
    if (!write_file(path, content)) {
      std::perror(path.c_str());
      return 1;
    }
    // The extension is kept with its dot. A copy of "notes_3.txt" thus becomes "copy of N.txt" and
    // stays the same kind.
    const auto dot = name.rfind('.');
    written.emplace_back(dot == std::string::npos ? "" : name.substr(dot), path);
  }
  // Two files beyond 8 MiB that differ only past it: identical in the
  // partial digest, different in the whole one.
  std::string big = binary(random, 12 * 1024 * 1024);
  if (!write_file(dirs[0] + "/large-a.bin", big)) return 1;
  big.back() ^= 1;
  if (!write_file(dirs[1] + "/large-b.bin", big)) return 1;
  std::printf("generated %ld files (+2 large) in %zu folders under %s\n", files, dirs.size(), root.c_str());
  return 0;
}

// Writes mib blocks of 1 MiB pseudo-random bytes from its own fixed seed, so the same MIB always
// gives the same file. MIB 0 leaves an empty file.
int bigfile(const std::string& path, long mib) {
  Random random(99);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  for (long i = 0; i < mib; ++i) {
    const std::string block = binary(random, 1024 * 1024);
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) return 1;
  }
  ::close(fd);
  return 0;
}

// ---------------------------------------------------------------- jobs

ordanex::Result<ordanex::ScanResult> scan_root(const std::string& root) {
  // The cancel flag is never set and default settings are used, so scan, duplicates and phases all
  // scan the same way.
  const std::atomic<bool> cancel{false};
  const std::vector<std::string> roots = {root};
  return ordanex::scan_folders(roots, ordanex::AppSettings{}, cancel, {});
}

// Timing covers the scan alone.
int scan(const std::string& root) {
  const auto start = Steady::now();
  auto result = scan_root(root);
  if (!result) return 1;
  std::printf("files=%zu scan_ms=%.1f\n", result->files.size(), ms_since(start));
  return 0;
}

int duplicates(const std::string& root, const std::string& out_path) {
  const auto start = Steady::now();
  auto scanned = scan_root(root);
  if (!scanned) return 1;
  const double scan_ms = ms_since(start);
  ordanex::AppSettings settings;
  // Whole-file hashing, so the two large files that are equal in their first 8 MiB end up in
  // different sets.
  settings.duplicate_hash_mode = ordanex::DuplicateHashMode::kFull;
  const std::atomic<bool> cancel{false};
  const auto detect_start = Steady::now();
  auto found = ordanex::find_duplicates(scanned->files, settings, cancel);
  if (!found) return 1;
  const double detect_ms = ms_since(detect_start);
  // total_ms is taken before grouping and writing, so it covers the scan, the detection and the
  // short gap between them.
  const double total_ms = ms_since(start);
  std::map<std::string, std::vector<std::string>> sets;
  // Each entry of found pairs a redundant file with the keeper it duplicates. Grouping by keeper
  // in a std::map gives one set per keeper, ordered by keeper path.
  for (const auto& [member, keeper] : *found) sets[keeper].push_back(member);
  std::FILE* out = std::fopen(out_path.c_str(), "w");
  if (out == nullptr) return 1;
  // Each set is written as the keeper, then its members, then a blank line.
  for (auto& [keeper, members] : sets) {
    std::fprintf(out, "%s\n", keeper.c_str());
    for (const std::string& member : members) std::fprintf(out, "%s\n", member.c_str());
    std::fprintf(out, "\n");
  }
  std::fclose(out);
  // redundant counts members only, while sets counts keepers.
  std::printf("files=%zu redundant=%zu sets=%zu scan_ms=%.1f detect_ms=%.1f total_ms=%.1f\n", scanned->files.size(),
              found->size(), sets.size(), scan_ms, detect_ms, total_ms);
  return 0;
}

int hash(const std::string& path) {
  const auto start = Steady::now();
  // Timing covers the read and the digest together.
  auto digest = ordanex::hash_file(path, true);
  if (!digest) return 1;
  std::printf("%s hash_ms=%.1f\n", digest->c_str(), ms_since(start));
  return 0;
}

// Drops every event and returns a default Status, so no progress output enters the timings.
class NullSink final : public ordanex::EventSink {
 public:
  ordanex::Status emit(std::string_view, std::string_view) override { return {}; }
};

// An analysis job for ROOT with duplicate detection on and its state kept
// under STATE_DIR; none when the operation cannot begin.
std::optional<ordanex::AnalysisJob> bench_job(const std::string& root, const std::string& state_dir,
                                              bool use_scan_cache, ordanex::EventSink& sink) {
  // All four directories sit under STATE_DIR, but only config and data are created here. data is
  // also the directory phases later loads the scan cache from.
  ordanex::AppPaths paths{state_dir + "/config", state_dir + "/data", state_dir + "/data/sessions",
                          state_dir + "/logs"};
  std::filesystem::create_directories(paths.config_dir);
  std::filesystem::create_directories(paths.data_dir);
  ordanex::AppSettings settings;
  settings.detect_duplicates = true;
  settings.use_scan_cache = use_scan_cache;
  ordanex::AppState state = ordanex::make_app_state(paths, settings);
  // When the operation cannot begin, the caller gets nullopt. Otherwise the guard is moved into
  // the job.
  auto guard = ordanex::try_begin_operation(state);
  if (!guard) return std::nullopt;
  return ordanex::AnalysisJob{{root}, settings, std::move(*guard), state, sink};
}

int analyze(const std::string& root, const std::string& state_dir, bool warm) {
  NullSink sink;
  // warm only switches use_scan_cache. The sink is local to this function and outlives the run.
  auto job = bench_job(root, state_dir, warm, sink);
  if (!job) return 1;
  // Timing starts after the job is built, so run_ms covers run_analysis alone. analysis_ms is the
  // plan's own figure.
  const auto start = Steady::now();
  auto result = ordanex::run_analysis(std::move(*job));
  const double ms = ms_since(start);
  if (!result) {
    std::fprintf(stderr, "analysis failed: %s\n", ordanex::format_app_error(result.error()).c_str());
    return 1;
  }
  std::printf("files=%llu items=%zu duplicates=%llu cache_hits=%llu analysis_ms=%llu run_ms=%.1f peak_rss_mib=%.1f\n",
              static_cast<unsigned long long>(result->scan.total_files), result->plan->items.size(),
              static_cast<unsigned long long>(result->plan->summary.duplicates),
              static_cast<unsigned long long>(result->scan.cache_hits),
              static_cast<unsigned long long>(result->plan->summary.analysis_ms), ms, peak_rss_mib());
  return 0;
}

// The plan of one analysis (scan cache off unless warm) as the review
// commands send it, for comparing two builds: OUT gets the JSON with the
// plan's id and creation time and its timing blanked.
int plan_json(const std::string& root, const std::string& state_dir, const std::string& out_path, bool warm) {
  NullSink sink;
  auto job = bench_job(root, state_dir, warm, sink);
  if (!job) return 1;
  auto result = ordanex::run_analysis(std::move(*job));
  if (!result) return 1;
  // Works on a copy of the plan, leaving the result untouched. The id, creation time and
  // analysis_ms change from run to run and would hide real differences between builds, so they are
  // blanked.
  ordanex::OrganizationPlan plan = *result->plan;
  plan.id.clear();
  plan.created_at.clear();
  plan.summary.analysis_ms = 0;
  const std::string text = ordanex::encode_plan_response(plan);
  std::FILE* out = std::fopen(out_path.c_str(), "w");
  if (out == nullptr) return 1;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  return 0;
}

// The steps of one analysis timed one by one on the same tree (the cache
// of STATE, filled by an earlier analyze run, serves the classification).
int phases(const std::string& root, const std::string& state_dir) {
  // Same data directory that bench_job uses, so an earlier analyze run with STATE leaves its cache
  // here.
  const std::filesystem::path data_dir = state_dir + "/data";
  ordanex::AppSettings settings;
  settings.detect_duplicates = true;
  const std::atomic<bool> cancel{false};
  auto start = Steady::now();
  auto scanned = scan_root(root);
  if (!scanned) return 1;
  std::printf("scan_ms=%.1f ", ms_since(start));
  start = Steady::now();
  // The cache is only loaded here, never saved.
  const ordanex::ScanCache cache = ordanex::load_scan_cache(data_dir);
  std::printf("cache_load_ms=%.1f ", ms_since(start));
  start = Steady::now();
  NullSink sink;
  ordanex::ProgressTick tick{0};
  // Default options and no user or learned rules.
  const ordanex::ClassifyOptions options;
  const std::vector<ordanex::CustomRule> user_rules;
  const std::vector<ordanex::LearnedRule> learned_rules;
  auto classified = ordanex::classify_files(
      ordanex::ClassifyJob{scanned->files, settings, options, cache, user_rules, learned_rules, cancel, sink, tick});
  std::printf("classify_ms=%.1f ", ms_since(start));
  start = Steady::now();
  // Only the serialisation is measured; the text is not written anywhere.
  const std::string text = ordanex::scan_cache_to_json(cache);
  std::printf("cache_serialise_ms=%.1f ", ms_since(start));
  start = Steady::now();
  // Uses the default hash mode, unlike the duplicates job, which forces whole-file hashing.
  auto duplicates = ordanex::find_duplicates(scanned->files, settings, cancel);
  std::printf("duplicates_ms=%.1f ", ms_since(start));
  start = Steady::now();
  ordanex::AnalysisSnapshot snapshot;
  for (const ordanex::ScannedFile& file : scanned->files) {
    // One capture time per file in scan order, so capture_times[i] belongs to files[i]. This step
    // runs on one thread.
    snapshot.capture_times.push_back(ordanex::read_capture_time(file.path, file.extension));
  }
  std::printf("capture_times_one_thread_ms=%.1f ", ms_since(start));
  // The moves come only after every step that reads scanned->files or the classification result.
  snapshot.files = std::move(scanned->files);
  snapshot.classifications = std::move(classified.classifications);
  snapshot.roots = {root};
  snapshot.duplicates = std::move(*duplicates);
  start = Steady::now();
  // Only build_plan is timed here. The exit code shows only whether a plan was built.
  auto plan = ordanex::build_plan(snapshot, settings, {});
  std::printf("plan_ms=%.1f\n", ms_since(start));
  return plan ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // With no job argument the string is empty, and control falls through to the usage message.
  const std::string job = argc > 1 ? argv[1] : "";
  // FILES defaults to 100000 and MIB to 1024. std::atol turns non-numeric text into 0.
  if (job == "generate" && argc >= 3) return generate(argv[2], argc > 3 ? std::atol(argv[3]) : 100'000);
  if (job == "bigfile" && argc >= 3) return bigfile(argv[2], argc > 3 ? std::atol(argv[3]) : 1024);
  if (job == "scan" && argc == 3) return scan(argv[2]);
  if (job == "duplicates" && argc == 4) return duplicates(argv[2], argv[3]);
  if (job == "hash" && argc == 3) return hash(argv[2]);
  if (job == "phases" && argc == 4) return phases(argv[2], argv[3]);
  // The sixth argument counts only when it is exactly "warm".
  if (job == "json" && (argc == 5 || argc == 6)) {
    return plan_json(argv[2], argv[3], argv[4], argc == 6 && std::string(argv[5]) == "warm");
  }
  // Any fourth argument other than "warm" means a cold run.
  if (job == "analyze" && argc == 5) return analyze(argv[2], argv[3], std::string(argv[4]) == "warm");
  std::fprintf(stderr,
               "usage: %s generate ROOT [FILES] | bigfile PATH [MIB] | scan ROOT | duplicates ROOT OUT | hash PATH | "
               "analyze ROOT STATE cold|warm\n",
               argv[0]);
  // Exit code 2 marks a bad command line, distinct from the 1 that jobs return on failure.
  return 2;
}
