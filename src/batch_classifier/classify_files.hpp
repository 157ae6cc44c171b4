#pragma once
// The classification of every scanned file of an analysis, in parallel.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/duplicate_detection.hpp"
#include "analysis/event_sink.hpp"
#include "analysis/progress_throttle.hpp"
#include "analysis/scan_cache.hpp"
#include "base/app_error.hpp"
#include "base/time.hpp"
#include "classifier/classification.hpp"
#include "classifier/classify_options.hpp"
#include "classifier/signature_sniffer.hpp"
#include "fs/file_system.hpp"
#include "rules/custom_rule.hpp"
#include "rules/learned_rule.hpp"
#include "scanner/scanned_file.hpp"
#include "settings/app_settings.hpp"

namespace ordanex {

inline constexpr std::uint64_t kMinContentSampleBytes = 1024;
inline constexpr std::uint64_t kMaxContentSampleBytes = 1024 * 1024;
// The classification reads the first this many bytes of every file it
// opens: a file no larger is read whole.
inline constexpr std::uint64_t kClassifyHeadBytes = kSignatureBytes;
// A duplicate candidate up to this size is read whole by the classification's
// one read: a pread of up to 64 KiB costs less than the open, fstat, reads and
// close of opening the file again for the duplicate search.
inline constexpr std::uint64_t kWholeReadCandidateBytes = 64 * 1024;

// A sample size from the settings, bounded so a hand-edited file cannot make
// every worker read megabytes per file.
std::uint64_t clamp_content_sample_bytes(std::uint64_t bytes);

// Everything one classification run reads. All of it is shared read-only by
// the workers and must outlive the call.
struct ClassifyJob {
  const std::vector<ScannedFile>& files;  // scan order
  const AppSettings& settings;            // useScanCache, readContent, contentSampleBytes,
                                          // learnFromCorrections, useMediaMetadata
  const ClassifyOptions& options;         // for classify_file
  const ScanCache& cache;                 // empty when the cache is off
  const std::vector<CustomRule>& user_rules;
  const std::vector<LearnedRule>& learned_rules;
  const std::atomic<bool>& cancel_flag;  // the state's; tested before each file
  EventSink& progress_sink;
  ProgressTick& progress_tick;  // the analysis's throttle, shared with the scan's reports
  const Clock& clock = system_clock();
  FileSystem& fs = real_file_system();
  // Also give the EXIF capture time of every photo (ClassifyOutcome::
  // capture_times), read from the file the classification opened.
  bool capture_times = false;
  // Ascending sizes (duplicate_candidate_sizes): a file of one of these
  // sizes, up to kWholeReadCandidateBytes, is read whole by the
  // classification's one read (one byte past its scanned size, so that read
  // also shows where the file ends) and gets its ContentKey
  // (ClassifyOutcome::content_keys). The classifier still sees only the
  // first kClassifyHeadBytes of it, as of every other file. Larger sizes in
  // the list are ignored.
  std::span<const std::uint64_t> content_key_sizes = {};
};

struct ClassifyOutcome {
  // One per file in file order; incomplete and not to be used when `error`
  // is set.
  std::vector<Classification> classifications;
  // The first error a file ended with (only Cancelled can occur).
  std::optional<AppError> error;
  // Files finished, cached ones included.
  std::uint64_t processed = 0;
  // With ClassifyJob::capture_times, one per file in file order, what
  // read_capture_time gives for it (absent for anything but a photo);
  // otherwise, and after an error, empty.
  std::vector<std::optional<std::chrono::local_seconds>> capture_times;
  // With ClassifyJob::content_key_sizes not empty, one per file in file
  // order: the content_key of the bytes the classification read, for a
  // file of one of those sizes whose read gave exactly its scanned size
  // while the opened file reported that same size (so never for a file
  // larger than kWholeReadCandidateBytes, one served by the cache, one that
  // could not be read or one whose size changed since the scan).
  // Otherwise, and after an error, empty.
  std::vector<std::optional<ContentKey>> content_keys;
};

// Classifies every file on the oneTBB pool (the calling thread's arena).
// Per file: Cancelled when the cancel flag is set; else the cached
// classification when useScanCache is on and the cache has a valid entry
// (no rule, no metadata, no file read); else classify_file, then the first
// matching enabled user rule (highest priority first), else with
// learnFromCorrections the learned rule with most hits, then with
// useMediaMetadata the metadata subcategory; with `capture_times`, the
// photo's capture time, from the same read of its metadata (a photo served
// by the cache is opened for it alone). Content text is read at most
// once per file, with the sample size clamped to 1 KiB..1 MiB, and only when
// a content rule needs it. Progress ("analyze") goes through the throttle
// when the processed count is a multiple of 32 or the total. After an error
// every worker stops at its next file. Results are written to slots by
// index, so the order never depends on scheduling. Logs nothing itself.
ClassifyOutcome classify_files(const ClassifyJob& job);

}  // namespace ordanex
