/*
 * Reads and writes the per-path classification cache as JSON and decides whether a cached
 * classification still fits a scanned file. Parsing goes through JsonReader's read_record, which
 * accepts each record either as an object or as a positional array. Saving writes pretty JSON
 * atomically and refuses text over the size cap. An entry applies only while its size, its
 * millisecond modification time and its options all match.
 */
#include "analysis/scan_cache.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <utility>

#include "base/json_writer.hpp"
#include "classifier/categories.hpp"
#include "classifier/classification_json.hpp"
#include "fs/atomic_write.hpp"
#include "fs/read_file.hpp"

namespace ordanex {
namespace {

constexpr std::array<std::string_view, 1> kCacheKeys = {"entries"};
// Each key's position here is the index the read_record callback receives and, in the array form,
// the field's position, so reordering the keys changes which case reads which field.
constexpr std::array<std::string_view, 4> kEntryKeys = {"size", "modifiedMs", "classification", "options"};
// The fields every entry has; "options" may be left out.
constexpr std::size_t kRequiredEntryKeys = 3;
constexpr std::array<std::string_view, 3> kOptionKeys = {"useSubcategories", "readContent", "contentSampleBytes"};

// Roughly the stored size of one entry (a path, a pretty classification
// with two reasons), to size the map and the text once.
constexpr std::size_t kBytesPerEntry = 448;
// The text is reserved generously: pages never written cost no memory, a
// regrowth would copy the whole document.
constexpr std::size_t kReservedBytesPerEntry = 640;

// Moves a parsed value into its field or passes the parse error on unchanged, so each switch case
// stays a single return.
template <typename T>
JsonStatus store(JsonResult<T> value, T& field) {
  if (!value) return std::unexpected(std::move(value.error()));
  field = std::move(*value);
  return {};
}

// Each option missing keeps its default.
JsonResult<ClassifyOptions> read_options(JsonReader& reader) {
  ClassifyOptions options;
  auto got = reader.read_record(kOptionKeys, "struct ClassifyOptions", [&](std::size_t index, JsonReader& r) {
    switch (index) {
      case 0: return store(r.read_bool(), options.use_subcategories);
      case 1: return store(r.read_bool(), options.read_content);
      case 2: return store(r.read_u64(), options.content_sample_bytes);
    }
    return r.skip_value();
  });
  if (!got) return std::unexpected(std::move(got.error()));
  // The array form must give all three options; only the object form may leave some of them out.
  if (got->array_form && got->array_length != kOptionKeys.size()) {
    return std::unexpected(reader.invalid_length_error(got->array_length, "struct ClassifyOptions with 3 elements"));
  }
  return options;
}

JsonResult<CacheEntry> read_entry(JsonReader& reader) {
  CacheEntry entry;
  auto got = reader.read_record(kEntryKeys, "struct CacheEntry", [&](std::size_t index, JsonReader& r) -> JsonStatus {
    switch (index) {
      case 0: return store(r.read_u64(), entry.size);
      case 1: return store(r.read_i64(), entry.modified_ms);
      case 2: return store(read_classification(r), entry.classification);
      case 3: return store(read_options(r), entry.options);
    }
    return r.skip_value();
  });
  if (!got) return std::unexpected(std::move(got.error()));
  // A positional entry has three elements, or four when it carries options: for example, [10,
  // 1700, {...}] reads as size 10, modifiedMs 1700 and a classification, with default options.
  if (got->array_form && got->array_length != kRequiredEntryKeys && got->array_length != kEntryKeys.size()) {
    return std::unexpected(reader.invalid_length_error(got->array_length, "struct CacheEntry with 3 or 4 elements"));
  }
  // size, modifiedMs and classification must each appear; options left out keep their defaults,
  // which matches the writer's omission of default options.
  for (std::size_t i = 0; i < kRequiredEntryKeys; ++i) {
    if (!got->present[i]) return std::unexpected(reader.missing_field_error(kEntryKeys[i]));
  }
  return entry;
}

JsonStatus read_entries(JsonReader& reader, ScanCache& cache) {
  // entries is an object keyed by path, read one pair at a time until next_key gives an empty
  // optional.
  if (auto opened = reader.begin_object(); !opened) return opened;
  while (true) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return {};
    std::string path(**key);  // the view dies with the next read
    auto entry = read_entry(reader);
    if (!entry) return std::unexpected(std::move(entry.error()));
    // When a path appears twice, its last entry wins.
    cache.entries.insert_or_assign(std::move(path), std::move(*entry));
  }
}

}  // namespace

JsonResult<ScanCache> scan_cache_from_json(std::string_view text) {
  ScanCache cache;
  // Sizes the map once from the text length, at the rough per-entry size, to spare rehashing on
  // large caches.
  cache.entries.reserve(text.size() / kBytesPerEntry);
  JsonReader reader(text);
  auto got = reader.read_record(kCacheKeys, "struct ScanCache",
                                [&](std::size_t, JsonReader& r) -> JsonStatus { return read_entries(r, cache); });
  if (!got) return std::unexpected(std::move(got.error()));
  if (got->array_form && got->array_length != kCacheKeys.size()) {
    return std::unexpected(reader.invalid_length_error(got->array_length, "struct ScanCache with 1 element"));
  }
  // A document without an entries key is refused, not read as an empty cache.
  if (!got->present[0]) return std::unexpected(reader.missing_field_error(kCacheKeys[0]));
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return cache;
}

std::string scan_cache_to_json(const ScanCache& cache) {
  std::string out;
  // Reserves once for the whole document, at the generous per-entry share, so the text is not
  // regrown while it is written.
  out.reserve(64 + cache.entries.size() * kReservedBytesPerEntry);
  JsonWriter writer(out, JsonWriter::Style::kPretty);
  writer.begin_object().key("entries").begin_object();
  for (const auto& [path, entry] : cache.entries) {
    writer.key(path).begin_object();
    writer.key("size").u64(entry.size);
    writer.key("modifiedMs").i64(entry.modified_ms);
    writer.key("classification");
    write_classification(writer, entry.classification);
    // Options equal to the defaults are left out; when present, all three option keys are written.
    if (entry.options != ClassifyOptions{}) {
      writer.key("options").begin_object();
      writer.key("useSubcategories").boolean(entry.options.use_subcategories);
      writer.key("readContent").boolean(entry.options.read_content);
      writer.key("contentSampleBytes").u64(entry.options.content_sample_bytes);
      writer.end_object();
    }
    writer.end_object();
  }
  writer.end_object().end_object();
  return out;
}

// Any failure to read or parse, including a file over the cap, gives an empty cache and reports
// nothing.
ScanCache load_scan_cache(const std::filesystem::path& data_dir, FileSystem& fs) {
  // Raw bytes: the reader refuses invalid UTF-8 in strings and any byte
  // above 0x7F outside them, so a separate check would only read it twice.
  auto text = read_file_bytes_capped(data_dir / kScanCacheFileName, kMaxScanCacheBytes, fs);
  if (!text) return {};
  auto cache = scan_cache_from_json(*text);
  if (!cache) return {};
  return std::move(*cache);
}

Status save_scan_cache(const std::filesystem::path& data_dir, const ScanCache& cache, FileSystem& fs) {
  const std::string text = scan_cache_to_json(cache);
  // Loading reads under the same cap, so a larger text is refused with EFBIG instead of being
  // written.
  if (text.size() > kMaxScanCacheBytes) return fail(error_from_errno(data_dir / kScanCacheFileName, EFBIG));
  return write_file_atomic(data_dir / kScanCacheFileName, text, fs);
}

StoreLock lock_scan_cache(const std::filesystem::path& data_dir, FileSystem& fs) {
  return lock_store(data_dir / kScanCacheFileName, fs);
}

std::int64_t modified_millis(const ScannedFile& file) {
  // A file without a modification time compares as 0 ms.
  if (!file.modified) return 0;
  // floor rounds toward earlier times, so a time 1.5 ms before 1970 gives -2 rather than -1.
  return std::chrono::floor<std::chrono::milliseconds>(file.modified->time_since_epoch()).count();
}

namespace {

const CacheEntry* current_entry(const ScanCache& cache, const ScannedFile& file, const ClassifyOptions& options) {
  const auto found = cache.entries.find(file.path);
  if (found == cache.entries.end()) return nullptr;
  const CacheEntry& entry = found->second;
  // Any mismatch in size, millisecond time or options makes the lookup miss; the stale entry stays
  // in the map.
  if (entry.size != file.size || entry.modified_ms != modified_millis(file) || entry.options != options) return nullptr;
  return &entry;
}

}  // namespace

bool has_cached_classification(const ScanCache& cache, const ScannedFile& file, const ClassifyOptions& options) {
  return current_entry(cache, file, options) != nullptr;
}

std::optional<Classification> lookup_cached_classification(const ScanCache& cache, const ScannedFile& file,
                                                           const ClassifyOptions& options) {
  const CacheEntry* found = current_entry(cache, file, options);
  if (found == nullptr) return std::nullopt;
  const CacheEntry& entry = *found;
  Classification classification = entry.classification;
  // The stored category id is replaced by the id of the definition that category_def returns for
  // it.
  classification.category_id = std::string(category_def(classification.category_id).id);
  return classification;
}

}  // namespace ordanex
