// The scan benchmark's three jobs, run by bench/scan:
//   ordanex-scan-bench generate ROOT [FILES] [FOLDERS]  a deterministic tree
//   ordanex-scan-bench scan ROOT                          one scan with the default settings
//   ordanex-scan-bench cache DIR [ENTRIES]                save and load a scan cache of that size

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "analysis/scan_cache.hpp"
#include "scanner/folder_scan.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Peak resident set of this process so far. On Linux, getrusage reports ru_maxrss in KiB, and the
// value never falls, so a later reading includes every earlier peak.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Sixteen extensions, picked by random() % 16 in generate and by i % 16 in cache, so both rely on
// the count staying sixteen.
constexpr const char* kExtensions[] = {"jpg",  "png", "pdf",  "docx", "txt",  "mp3",  "mp4", "zip",
                                       "xlsx", "cpp", "json", "heic", "flac", "epub", "csv", "TMP"};

// Names cluster around a few stems, as downloads and camera folders do; one
// in a hundred is hidden. Sizes are log-normal (median about 40 KiB, a tail
// into hundreds of MiB) and sparse, so the tree costs inodes, not disk.
int generate(const std::string& root, long files, long folders) {
  // A fixed seed makes every run with the same FILES and FOLDERS give the same names, hidden files
  // and sizes.
  std::mt19937_64 random(20240501);
  std::lognormal_distribution<double> size_of(10.6, 2.2);
  const char* stems[] = {"IMG_", "report-", "invoice ", "Screenshot ", "track", "notes_", "backup-"};
  // The number of top-level folders is the square root of FOLDERS, at least one. For example, 1000
  // folders gives 31 dirN; entry 31 is then dir0/sub1 (31 % 31 = 0, 31 / 31 = 1).
  const long top = std::max(1L, static_cast<long>(std::sqrt(static_cast<double>(folders))));
  std::vector<std::string> dirs;
  for (long i = 0; dirs.size() < static_cast<std::size_t>(folders); ++i) {
    const std::string parent = root + "/dir" + std::to_string(i % top);
    // The first top entries are the parents themselves, so each dirN is listed, and made by the
    // non-recursive mkdir below, before any of its subfolders.
    dirs.push_back(i < top ? parent : parent + "/sub" + std::to_string(i / top));
  }
  std::string mkdir = "mkdir -p '" + root + "'";
  // mkdir -p makes the root and any missing parents; a nonzero shell exit ends generation with 1.
  if (std::system(mkdir.c_str()) != 0) return 1;
  for (const std::string& dir : dirs) {
    // EEXIST is accepted, so generating again over an existing tree goes on rather than failing.
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
      std::perror(dir.c_str());
      return 1;
    }
  }
  for (long i = 0; i < files; ++i) {
    const std::string& dir = dirs[static_cast<std::size_t>(i % folders)];
    std::string path = dir;
    // One name in a hundred gets a leading dot.
    path += random() % 100 == 0 ? "/." : "/";
    path += stems[random() % 7];
    path += std::to_string(i);
    path += '.';
    path += kExtensions[random() % 16];
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // ftruncate extends the empty file to the drawn size, capped at 5e8 bytes, without writing any
    // data; failing to open or size a file returns 1.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(std::min(size_of(random), 5e8))) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    ::close(fd);
  }
  std::printf("generated %ld files in %ld folders under %s\n", files, folders, root.c_str());
  return 0;
}

int scan(const std::string& root) {
  // Never set, so the scan always runs to its end.
  const std::atomic<bool> cancel{false};
  const std::vector<std::string> roots = {root};
  const auto start = Clock::now();
  // Folders kept out as the program keeps its own, none inside the tree:
  // every folder of the walk pays the identity look-up and passes.
  ordanex::OwnFolders own;
  for (const char* folder : {"/etc", "/usr", "/var", "/opt", "/srv"}) own.add(folder);
  auto result = ordanex::scan_folders(roots, ordanex::AppSettings{}, cancel, {},
                                      ordanex::linux_file_attribute_probe(), own);
  // The time covers only the scan, not filling the own-folder list.
  const double ms = ms_since(start);
  if (!result) {
    std::fprintf(stderr, "scan failed: %s\n", ordanex::format_app_error(result.error()).c_str());
    return 1;
  }
  std::printf("files=%zu skipped=%llu scan_ms=%.1f\n", result->files.size(),
              static_cast<unsigned long long>(result->report.skipped), ms);
  return 0;
}

int cache(const std::string& dir, long entries) {
  ordanex::ScanCache cache;
  cache.entries.reserve(static_cast<std::size_t>(entries));
  for (long i = 0; i < entries; ++i) {
    ordanex::Classification c;
    // Every third entry is "images", the rest "documents". Only even entries have a subcategory,
    // so the serialised entries differ in shape.
    c.category_id = i % 3 == 0 ? "images" : "documents";
    c.subcategory = i % 2 == 0 ? std::optional<std::string>("Photos") : std::nullopt;
    // Runs from 0.50 to 0.99 in steps of 0.01 as i % 50 goes from 0 to 49.
    c.confidence = 0.5f + static_cast<float>(i % 50) / 100.0f;
    c.reasons = {"Extension ." + std::string(kExtensions[i % 16]), "Keyword \"invoice\" in the name"};
    c.detected_mime = "image/jpeg";
    // Each key contains i, so all keys are unique and the map holds exactly ENTRIES items, which
    // the load check below relies on.
    cache.entries.emplace(
        "/home/user/Documents/dir" + std::to_string(i % 1000) + "/IMG_" + std::to_string(i) + ".jpg",
        ordanex::CacheEntry{static_cast<std::uint64_t>(i) * 977, 1'700'000'000'000 + i, std::move(c)});
  }
  // Read after building but before saving, so the final peak shows what save and load add on top.
  const long built_kib = peak_rss_kib();
  auto start = Clock::now();
  // Serialised on its own to time that share of the save; its byte count is what file_mib reports.
  const std::size_t text_bytes = ordanex::scan_cache_to_json(cache).size();
  const double serialize_ms = ms_since(start);
  start = Clock::now();
  auto saved = ordanex::save_scan_cache(dir, cache);
  const double save_ms = ms_since(start);
  if (!saved) {
    std::fprintf(stderr, "save failed: %s\n", ordanex::format_app_error(saved.error()).c_str());
    return 1;
  }
  // Frees the built cache before loading, so the original and the loaded copy are not held at
  // once.
  cache = {};
  start = Clock::now();
  const ordanex::ScanCache loaded = ordanex::load_scan_cache(dir);
  const double load_ms = ms_since(start);
  // The load yields a cache rather than an error, so a wrong entry count is the only sign of
  // failure.
  if (loaded.entries.size() != static_cast<std::size_t>(entries)) {
    std::fprintf(stderr, "loaded %zu entries, expected %ld\n", loaded.entries.size(), entries);
    return 1;
  }
  std::printf(
      "entries=%ld file_mib=%.1f save_ms=%.1f (serialising alone: %.1f; the rest is the atomic write with fsync) "
      "load_ms=%.1f peak_rss_mib=%.1f (after building the cache: %.1f)\n",
      entries, static_cast<double>(text_bytes) / 1048576.0, save_ms, serialize_ms, load_ms,
      static_cast<double>(peak_rss_kib()) / 1024.0, static_cast<double>(built_kib) / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string job = argc > 1 ? argv[1] : "";
  if (job == "generate" && argc >= 3) {
    // The defaults are 200,000 files in 1,000 folders. atol gives 0 for non-numeric text.
    return generate(argv[2], argc > 3 ? std::atol(argv[3]) : 200'000, argc > 4 ? std::atol(argv[4]) : 1'000);
  }
  if (job == "scan" && argc == 3) return scan(argv[2]);
  if (job == "cache" && argc >= 3) return cache(argv[2], argc > 3 ? std::atol(argv[3]) : 200'000);
  // Usage errors exit with 2, apart from the 1 of a failed job.
  std::fprintf(stderr, "usage: %s generate ROOT [FILES] [FOLDERS] | scan ROOT | cache DIR [ENTRIES]\n", argv[0]);
  return 2;
}
