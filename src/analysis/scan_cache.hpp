#pragma once
// The scan cache: the classification of every file an analysis classified,
// keyed by its path, reused while the file's size and modification time
// stay the same. Stored as scan_cache.json in the data folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/app_error.hpp"
#include "base/json_reader.hpp"
#include "classifier/classification.hpp"
#include "classifier/classify_options.hpp"
#include "fs/file_system.hpp"
#include "fs/store_lock.hpp"
#include "scanner/scanned_file.hpp"

namespace ordanex {

inline constexpr std::string_view kScanCacheFileName = "scan_cache.json";
// The largest scan cache read or written (about 750 000 files); a larger
// file reads as an unreadable one, an empty cache.
inline constexpr std::size_t kMaxScanCacheBytes = 256 * 1024 * 1024;

// The stored form of a classification has the same fields as the record
// itself; the category id is taken as stored and checked on lookup.
using CachedClassification = Classification;

struct CacheEntry {
  std::uint64_t size = 0;        // the file's size when it was classified
  std::int64_t modified_ms = 0;  // modified_millis then
  CachedClassification classification;
  // The options the classification was made with (content sample clamped
  // as the analysis clamps it): a file's entry serves only an analysis
  // with the same ones. Stored as "options" only when they differ from the
  // defaults, so an entry without it (every entry of an older file) reads
  // as made with the defaults.
  ClassifyOptions options;
  bool operator==(const CacheEntry&) const = default;
};

// A plain value; not shared between analyses (each reads the file afresh).
// Readers may share one instance across threads while nobody changes it.
struct ScanCache {
  // Keyed by the path as text, exactly as the scan spells it (letter case counts).
  std::unordered_map<std::string, CacheEntry> entries;
  bool operator==(const ScanCache&) const = default;
};

// Reads a whole cache document. Strict: a record is an object (exact keys,
// unknown keys skipped, a key twice refused; "entries", "size",
// "modifiedMs", "classification", "categoryId", "confidence", "reasons" and
// "isSensitive" required; the three optional texts null when missing; an
// entry's "options" and each of its keys "useSubcategories", "readContent",
// "contentSampleBytes" default when missing) or an array of exactly its
// values in order (an entry of 3 or, with its options, 4); a path given
// twice keeps its later entry; only white space may follow. Fails with the
// reader's error text and position. Pure; thread-safe.
JsonResult<ScanCache> scan_cache_from_json(std::string_view text);

// The document as stored: pretty JSON, two spaces per level, {"entries":
// {path: {"size", "modifiedMs", "classification"[, "options"]}}}, entries
// in the map's order, no final line break; "options" only for an entry
// made with other than the default options. Never fails.
std::string scan_cache_to_json(const ScanCache& cache);

// The cache in `data_dir`/scan_cache.json. Never fails and logs nothing: a
// missing or unreadable file, one larger than kMaxScanCacheBytes (never
// read into memory), one that is not UTF-8 or any invalid part of the
// document gives an empty cache.
ScanCache load_scan_cache(const std::filesystem::path& data_dir, FileSystem& fs = real_file_system());

// Replaces `data_dir`/scan_cache.json with `cache` through the atomic
// replace (the old file stays whole if anything fails). Gives the error of
// that write; a document larger than kMaxScanCacheBytes, which the next
// load would refuse, is not written (Io EFBIG). Thread-safe per the atomic
// replace.
Status save_scan_cache(const std::filesystem::path& data_dir, const ScanCache& cache,
                       FileSystem& fs = real_file_system());

// The store lock of scan_cache.json (fs/store_lock.hpp), held by whoever
// reads, merges and saves the cache, so that two analyses (in two
// processes too) never lose each other's entries.
[[nodiscard]] StoreLock lock_scan_cache(const std::filesystem::path& data_dir, FileSystem& fs = real_file_system());

// Milliseconds from 1970-01-01T00:00:00Z to the file's modification time,
// rounded down (negative before 1970); 0 when it has none. Independent of
// the time zone. Pure.
std::int64_t modified_millis(const ScannedFile& file);

// The cached classification of `file`, when an entry under its path text
// has its size and modified_millis and was made with `options` (a
// classification made with other options, another structure or content
// sample, is no answer for this analysis); the stored category id passes
// through category_def, so an unknown id comes back as "other". One hash
// probe. Pure; thread-safe.
std::optional<Classification> lookup_cached_classification(const ScanCache& cache, const ScannedFile& file,
                                                           const ClassifyOptions& options);

// Whether lookup_cached_classification would find an entry for `file`,
// without copying it. Pure; thread-safe.
bool has_cached_classification(const ScanCache& cache, const ScannedFile& file, const ClassifyOptions& options);

}  // namespace ordanex
