#include "analysis_pipeline/run_analysis.hpp"

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/duplicate_detection.hpp"
#include "analysis/progress_event.hpp"
#include "analysis/progress_throttle.hpp"
#include "analysis/scan_cache.hpp"
#include "base/log.hpp"
#include "base/time.hpp"
#include "batch_classifier/classify_files.hpp"
#include "planner/plan_builder.hpp"
#include "rules/custom_rules_store.hpp"
#include "rules/learned_rules_store.hpp"
#include "scanner/folder_scan.hpp"
#include "state/program_folders.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kLogTarget = "quorvane_lib::commands";
constexpr std::string_view kNoFilesReason = "No files found to organize with the current filters";

using Monotonic = std::chrono::steady_clock;

std::uint64_t millis_since(Monotonic::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Monotonic::now() - start).count());
}

ClassifyOptions classify_options(const AppSettings& settings) {
  return ClassifyOptions{clamp_content_sample_bytes(settings.content_sample_bytes), settings.read_content,
                         settings.use_subcategories};
}

std::uint64_t count_cache_hits(const ScanCache& cache, const std::vector<ScannedFile>& files,
                               const ClassifyOptions& options) {
  if (cache.entries.empty()) return 0;
  return static_cast<std::uint64_t>(std::count_if(files.begin(), files.end(), [&](const ScannedFile& file) {
    return has_cached_classification(cache, file, options);
  }));
}

// What identifies one version of the cache file: every save replaces it
// with a new file, so a new inode (or size, or time) means someone wrote it.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stamp_of(const std::filesystem::path& path, FileSystem& fs) {
  auto info = fs.stat(path);
  if (!info) return std::nullopt;
  return FileStamp{info->st_dev, info->st_ino, info->st_size, nanoseconds_of(info->st_mtim)};
}

// The cache as read before classification, with the stamp the file had
// just before that read.
struct LoadedCache {
  ScanCache cache;
  std::optional<FileStamp> stamp;
};

LoadedCache load_cache(const AppPaths& paths, FileSystem& fs) {
  auto stamp = stamp_of(paths.data_dir / kScanCacheFileName, fs);
  return LoadedCache{load_scan_cache(paths.data_dir, fs), stamp};
}

// Puts this run's classifications, made with `options`, over the cache as
// it now stands on disk, so entries written by anyone since the first read survive: the
// file is read again unless it is still the very file read before. Never
// prunes. Runs under the cache's store lock. Saves only when an entry was added or changed (the file would
// hold the same entries otherwise); a failed save only costs the next run
// its hits.
void update_scan_cache(const AppPaths& paths, LoadedCache loaded, const std::vector<ScannedFile>& files,
                       const std::vector<Classification>& classifications, const ClassifyOptions& options,
                       FileSystem& fs) {
  // Held from the read to the save, so an analysis in another process
  // never saves over the entries this one merges, nor the other way round.
  const StoreLock lock = lock_scan_cache(paths.data_dir, fs);
  const auto stamp = stamp_of(paths.data_dir / kScanCacheFileName, fs);
  ScanCache cache = stamp && stamp == loaded.stamp ? std::move(loaded.cache) : load_scan_cache(paths.data_dir, fs);
  const std::size_t count = std::min(files.size(), classifications.size());
  cache.entries.reserve(cache.entries.size() + count);
  bool changed = !stamp.has_value();
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t modified_ms = modified_millis(files[i]);
    auto [it, added] = cache.entries.try_emplace(files[i].path);
    CacheEntry& entry = it->second;
    if (added || entry.size != files[i].size || entry.modified_ms != modified_ms || entry.options != options ||
        entry.classification != classifications[i]) {
      entry = CacheEntry{files[i].size, modified_ms, classifications[i], options};
      changed = true;
    }
  }
  if (changed) (void)save_scan_cache(paths.data_dir, cache, fs);
}

// Each part under its own lock, released before the next is taken; what
// they held before is freed after the locks are let go.
void store_analysis(const AppState& state, AnalysisSnapshot snapshot, PlanHandle plan) {
  std::optional<AnalysisSnapshot> previous(std::move(snapshot));
  state.last_analysis->lock()->swap(previous);
  *state.overrides->lock() = PlanOverrides{};
  replace_plan(state, std::move(plan));
}

}  // namespace

Result<AnalysisResult> run_analysis(AnalysisJob job, const AnalysisEnvironment& env) {
  const auto started = Monotonic::now();
  ProgressTick tick{0};
  const AppSettings& settings = job.settings;
  const AppPaths& paths = *job.state.paths;
  const std::atomic<bool>& cancel = *job.state.cancel_flag;

  // The scan cache is read on the pool while this thread walks the folders.
  LoadedCache loaded;
  tbb::task_group cache_reader;
  if (settings.use_scan_cache) cache_reader.run([&] { loaded = load_cache(paths, env.fs); });
  // The program's own files are never the user's to organize.
  const OwnFolders own_folders = program_folders(job.state, settings, env.fs);
  auto scanned = scan_folders(
      job.roots, settings, cancel,
      [&](std::uint64_t kept, std::string_view path) { report_scan_progress(job.events, tick, kept, path, env.clock); },
      env.probe, own_folders);
  try {
    cache_reader.wait();
  } catch (const std::exception& e) {
    return fail(errors::Internal{fmt::format("reading the scan cache failed: {}", e.what())});
  }
  if (!scanned) return fail(std::move(scanned.error()));
  ScanReport report = std::move(scanned->report);
  const std::uint64_t total_files = report.total_files;
  emit_progress(job.events, "scan", total_files, total_files, "", 0);

  AnalysisSnapshot snapshot;
  snapshot.roots.assign(job.roots.begin(), job.roots.end());
  snapshot.files = std::move(scanned->files);
  if (snapshot.files.empty()) return fail(invalid_input(kNoFilesReason));

  const auto classify_started = Monotonic::now();
  const ClassifyOptions options = classify_options(settings);
  const std::vector<CustomRule> user_rules = load_custom_rules(paths.config_dir, env.fs);
  const std::vector<LearnedRule> learned_rules =
      settings.learn_from_corrections ? load_learned_rules(paths.config_dir, env.fs) : std::vector<LearnedRule>{};
  const std::uint64_t cache_hits = count_cache_hits(loaded.cache, snapshot.files, options);

  // Classification (which also reads the photos' capture times, once here
  // so that re-planning after each review click never opens a file again)
  // and the duplicate search of files larger than kWholeReadCandidateBytes
  // run side by side on the pool. The classification reads every smaller
  // duplicate candidate whole and gives its content key, so the search of
  // the small sizes, after it, opens only the files it did not read (those
  // the cache served, those that changed since the scan).
  const std::vector<std::uint64_t> candidate_sizes =
      settings.detect_duplicates ? duplicate_candidate_sizes(snapshot.files) : std::vector<std::uint64_t>{};
  const auto small_end = std::ranges::upper_bound(candidate_sizes, kWholeReadCandidateBytes);
  const std::span<const std::uint64_t> small_sizes(candidate_sizes.begin(), small_end);
  const DuplicateEnvironment duplicate_env{env.clock, env.fs};
  ClassifyOutcome classified;
  std::optional<Result<DuplicateMap>> duplicates;
  try {
    tbb::parallel_invoke(
        [&] {
          classified = classify_files(ClassifyJob{.files = snapshot.files,
                                                  .settings = settings,
                                                  .options = options,
                                                  .cache = loaded.cache,
                                                  .user_rules = user_rules,
                                                  .learned_rules = learned_rules,
                                                  .cancel_flag = cancel,
                                                  .progress_sink = job.events,
                                                  .progress_tick = tick,
                                                  .clock = env.clock,
                                                  .fs = env.fs,
                                                  .capture_times = settings.use_exif_dates,
                                                  .content_key_sizes = small_sizes});
        },
        [&] {
          if (!settings.detect_duplicates || small_end == candidate_sizes.end()) return;
          duplicates = find_duplicates(snapshot.files, settings, cancel, duplicate_env,
                                       DuplicateScope{.min_size = kWholeReadCandidateBytes + 1});
        });
  } catch (const std::exception& e) {
    return fail(errors::Internal{fmt::format("analysis failed: {}", e.what())});
  }
  if (classified.error) return fail(std::move(*classified.error));
  snapshot.classifications = std::move(classified.classifications);

  if (settings.use_scan_cache) {
    update_scan_cache(paths, std::move(loaded), snapshot.files, snapshot.classifications, options, env.fs);
  }

  if (settings.detect_duplicates) {
    if (duplicates && !*duplicates) return fail(std::move(duplicates->error()));
    if (!duplicates) duplicates.emplace(DuplicateMap{});
    if (!small_sizes.empty()) {
      auto small =
          find_duplicates(snapshot.files, settings, cancel, duplicate_env,
                          DuplicateScope{.max_size = kWholeReadCandidateBytes, .known = classified.content_keys});
      if (!small) return fail(std::move(small.error()));
      (*duplicates)->merge(std::move(*small));
    }
    // Gives the keys' memory back before the plan is built (assigning {}
    // would keep the capacity).
    std::vector<std::optional<ContentKey>>().swap(classified.content_keys);
    // Hashing may have ended before classification did: a cancellation
    // made meanwhile is seen here, as it would have been after hashing.
    if (cancel.load(std::memory_order_relaxed)) return fail(errors::Cancelled{});
    snapshot.duplicates = std::move(**duplicates);
  }
  snapshot.analysis_ms = millis_since(classify_started);
  snapshot.cache_hits = cache_hits;
  if (cache_hits > 0) log::info(kLogTarget, "reused cached classifications", {log::field("cache_hits", cache_hits)});

  if (settings.use_exif_dates) snapshot.capture_times = std::move(classified.capture_times);

  auto built = build_plan(snapshot, settings, PlanOverrides{}, PlanEnvironment{env.clock, env.fs, env.probe});
  if (!built) return fail(std::move(built.error()));
  // The state and the reply share this one plan; it is never copied.
  PlanHandle plan = std::make_shared<const OrganizationPlan>(std::move(*built));

  store_analysis(job.state, std::move(snapshot), plan);
  const std::uint64_t total_items = plan->summary.total_items;
  emit_progress(job.events, "done", total_items, total_items, "", 0);
  log::info(kLogTarget, "analysis completed", {log::field("duration_ms", millis_since(started))});

  report.cache_hits = cache_hits;
  return AnalysisResult{std::move(report), std::move(plan)};
}

bool is_no_files_found(const AppError& error) {
  const auto* invalid = error.get_if<errors::InvalidInput>();
  return invalid != nullptr && invalid->reason == kNoFilesReason;
}

}  // namespace ordanex
