#include "batch_classifier/classify_files.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <mutex>

#include "batch_classifier/metadata_step.hpp"
#include "classifier/classify_file.hpp"
#include "classifier/content_text.hpp"
#include "classifier/file_head.hpp"
#include "classifier/pdf_helper_pool.hpp"
#include "rules/rule_matching.hpp"

// The pool hands tasks over inside libtbb, which ThreadSanitizer does not
// see; these mark the two hand-offs it guarantees (setup before every task,
// every task before the join), and add no ordering between tasks, so races
// between workers are still reported.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define ORDANEX_TSAN_ACQUIRE(a) __tsan_acquire(a)
#define ORDANEX_TSAN_RELEASE(a) __tsan_release(a)
#else
#define ORDANEX_TSAN_ACQUIRE(a) ((void)(a))
#define ORDANEX_TSAN_RELEASE(a) ((void)(a))
#endif

namespace ordanex {
namespace {

constexpr std::uint64_t kProgressEvery = 32;
using CaptureTime = std::optional<std::chrono::local_seconds>;
using KeySlot = std::optional<ContentKey>;

// Where one file's results go besides its classification; null when the
// run does not give them.
struct ExtraSlots {
  CaptureTime* time = nullptr;
  KeySlot* key = nullptr;
};

// The parts of a run every worker shares: prepared rules, the counter, the
// stop flag and the error slot.
class Run {
 public:
  explicit Run(const ClassifyJob& job)
      : job_(job),
        user_rules_(job.user_rules),
        learned_rules_(job.settings.learn_from_corrections ? job.learned_rules : std::vector<LearnedRule>{}),
        options_(clamped(job.options)),
        pdf_helper_(pdf_text_helper()) {}

  bool stopped() const { return stop_.load(std::memory_order_relaxed); }
  std::uint64_t processed() const { return processed_.load(); }
  std::optional<AppError> take_error() {
    std::lock_guard lock(error_mutex_);
    return std::move(error_);
  }

  // Classifies file `i` into its slot (and its capture time into its own
  // when there are such slots), or records the error and stops.
  void classify_at(std::size_t i, std::vector<Classification>& slots, std::vector<CaptureTime>& times,
                   std::vector<KeySlot>& keys) {
    const ScannedFile& file = job_.files[i];
    ExtraSlots extra{.time = times.empty() ? nullptr : &times[i]};
    if (!keys.empty() && file.size <= kWholeReadCandidateBytes &&
        std::ranges::binary_search(job_.content_key_sizes, file.size)) {
      extra.key = &keys[i];
    }
    auto result = classify_one(file, extra);
    if (!result) {
      record(std::move(result.error()));
      return;
    }
    const std::uint64_t n = processed_.fetch_add(1) + 1;
    const std::uint64_t total = job_.files.size();
    if (n % kProgressEvery == 0 || n == total) {
      report_analyze_progress(job_.progress_sink, job_.progress_tick, n, total, file.path, job_.clock);
    }
    if (!stopped()) slots[i] = std::move(*result);
  }

 private:
  static ClassifyOptions clamped(ClassifyOptions options) {
    options.content_sample_bytes = clamp_content_sample_bytes(options.content_sample_bytes);
    return options;
  }

  Result<Classification> classify_one(const ScannedFile& file, ExtraSlots extra) const {
    if (job_.cancel_flag.load()) return fail(errors::Cancelled{});
    CaptureTime* time = extra.time;
    if (job_.settings.use_scan_cache) {
      if (auto cached = lookup_cached_classification(job_.cache, file, options_)) {
        if (time != nullptr) *time = read_capture_time(file.path, file.extension);
        return std::move(*cached);
      }
    }
    // One read of the content serves the built-in and the user's content
    // rules, and for a duplicate candidate its content key.
    LazyContentText content = extra.key != nullptr
                                  ? LazyContentText(file, read_candidate(file, *extra.key, job_.fs),
                                                    options_.content_sample_bytes, pdf_helper_, job_.fs)
                                  : LazyContentText(file, options_.content_sample_bytes, pdf_helper_, job_.fs);
    Classification result = classify_file(file, options_, content, job_.fs);
    if (!user_rules_.empty()) {
      static const std::optional<std::string> kNoContent;
      const bool wants_content = job_.settings.read_content && user_rules_.needs_content();
      if (const CustomRule* rule = user_rules_.first_match(file, wants_content ? content.get() : kNoContent)) {
        apply_user_rule(result, *rule);
        return finish_with_metadata(file, content, std::move(result), time);
      }
    }
    if (const LearnedRule* rule = learned_rules_.best_match(file)) apply_learned_rule(result, *rule);
    return finish_with_metadata(file, content, std::move(result), time);
  }

  // The metadata comes from the file the classification already opened,
  // starting from the bytes it already read; one read of it serves the
  // subcategory and the capture time.
  Classification finish_with_metadata(const ScannedFile& file, LazyContentText& content, Classification result,
                                      CaptureTime* time) const {
    const bool for_subcategory = job_.settings.use_media_metadata && metadata_can_help(result);
    const bool for_time = time != nullptr && is_photo_extension(file.extension);
    if (!for_subcategory && !for_time) return result;
    const Result<FileHead>& head = content.head();
    if (!head) return result;
    const MediaMetadata metadata = extract_metadata(*head, file.extension);
    if (for_time) *time = metadata.captured_at;
    if (for_subcategory) apply_metadata(result, metadata);
    return result;
  }

  // Opens a duplicate candidate and reads it whole in one read: the read
  // asks for one byte past its scanned size (never for less than the
  // classifier's head), so a short read shows the end, and the size the
  // opened file reports ends it where one read holds no more (64 KiB,
  // read_file_head's chunk). `key` is the content key of
  // the bytes read when they are the whole file as both the scan and the
  // opened file tell its size; a file that grew or shrank since the scan
  // gets none and is read again by whoever needs it. Gives the head cut to
  // what read_file_head gives for kClassifyHeadBytes, so the classifier
  // sees the same bytes it sees of any file.
  static Result<FileHead> read_candidate(const ScannedFile& file, KeySlot& key, FileSystem& fs) {
    const auto limit = static_cast<std::size_t>(std::max(file.size + 1, kClassifyHeadBytes));
    auto head = read_file_head(file.path, limit, fs);
    if (!head) return head;
    const off_t opened_size = head->file.info.st_size;
    if (head->bytes.size() == file.size && opened_size >= 0 && static_cast<std::uint64_t>(opened_size) == file.size) {
      key = content_key(head->bytes);
    }
    if (head->bytes.size() > kClassifyHeadBytes) head->bytes.resize(kClassifyHeadBytes);
    head->whole = head->bytes.size() < kClassifyHeadBytes;
    return head;
  }

  // Keeps the first error that reaches a free slot; a worker never waits
  // for the lock, and every worker stops after an error.
  void record(AppError error) {
    if (std::unique_lock lock(error_mutex_, std::try_to_lock); lock.owns_lock() && !error_) error_ = std::move(error);
    stop_.store(true, std::memory_order_relaxed);
  }

  const ClassifyJob& job_;
  const UserRuleSet user_rules_;
  const LearnedRuleSet learned_rules_;
  const ClassifyOptions options_;
  const PdfTextHelper pdf_helper_;
  std::atomic<std::uint64_t> processed_ = 0;
  std::atomic<bool> stop_ = false;
  std::mutex error_mutex_;
  std::optional<AppError> error_;
};

}  // namespace

std::uint64_t clamp_content_sample_bytes(std::uint64_t bytes) {
  return std::clamp(bytes, kMinContentSampleBytes, kMaxContentSampleBytes);
}

ClassifyOutcome classify_files(const ClassifyJob& job) {
  Run run(job);
  std::vector<Classification> slots(job.files.size());
  std::vector<CaptureTime> times(job.capture_times ? job.files.size() : 0);
  std::vector<KeySlot> keys(job.content_key_sizes.empty() ? 0 : job.files.size());
  int setup_done = 0, tasks_done = 0;
  ORDANEX_TSAN_RELEASE(&setup_done);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, job.files.size()),
                    [&](const tbb::blocked_range<std::size_t>& piece) {
                      ORDANEX_TSAN_ACQUIRE(&setup_done);
                      for (std::size_t i = piece.begin(); i != piece.end() && !run.stopped(); ++i) {
                        run.classify_at(i, slots, times, keys);
                      }
                      ORDANEX_TSAN_RELEASE(&tasks_done);
                    });
  ORDANEX_TSAN_ACQUIRE(&tasks_done);
  // The run's PDF helpers served its documents; none lingers between runs.
  stop_waiting_pdf_text_helpers();
  ClassifyOutcome outcome;
  outcome.error = run.take_error();
  outcome.processed = run.processed();
  if (!outcome.error) {
    outcome.classifications = std::move(slots);
    outcome.capture_times = std::move(times);
    outcome.content_keys = std::move(keys);
  }
  return outcome;
}

}  // namespace ordanex
