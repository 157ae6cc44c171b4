/*
 * Exercises run_analysis end to end on a small tree in a temporary folder, with an AppState whose
 * config, data, sessions and logs folders all lie inside that folder. Each run takes the operation
 * guard, copies the current settings into the job and passes the fixture's sink, so a test can
 * change settings_ between runs and see the effect. ReactingSink records every progress payload
 * and can run a callback on each one, which the tests use to set the cancel flag or write the scan
 * cache in the middle of a run. FaultyFileSystem environments count opens or hook lstat calls
 * without changing their results. The checks cover the events sent, what the state holds after
 * success and failure, the scan cache file, cancellation, capture times and how often duplicate
 * candidates are opened.
 */
#include "analysis_pipeline/run_analysis.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <exiv2/exiv2.hpp>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/duplicate_detection.hpp"
#include "analysis/scan_cache.hpp"
#include "base/log.hpp"
#include "batch_classifier/classify_files.hpp"
#include "fs/faulty_file_system.hpp"
#include "state/operation_guard.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using testing::TempDir;

// Records every event and lets a test act on one (set the cancel flag at a
// chosen moment of the run).
class ReactingSink final : public EventSink {
 public:
  // The event name is ignored, since tests only look at payloads. The payload is stored under the
  // lock, and on_event is called after the lock is released, so a callback that calls payloads()
  // or clear() does not block on the non-recursive mutex.
  Status emit(std::string_view, std::string_view payload) override {
    {
      std::lock_guard lock(mutex_);
      payloads_.emplace_back(payload);
    }
    // on_event is read without the lock; the tests set it before starting the run that reaches it.
    if (on_event) on_event(payload);
    return {};
  }
  // Returns a copy so the caller can walk the list without holding the lock while emit may still
  // append.
  std::vector<std::string> payloads() const {
    std::lock_guard lock(mutex_);
    return payloads_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    payloads_.clear();
  }
  std::function<void(std::string_view payload)> on_event;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> payloads_;
};

// Returns the text between "phase":" and the next quote; for example, a payload starting
// {"phase":"scan",... gives "scan". The payload must contain the key.
std::string phase_of(const std::string& payload) {
  const std::string key = R"("phase":")";
  const std::size_t start = payload.find(key) + key.size();
  return payload.substr(start, payload.find('"', start) - start);
}

// Builds the exact payload the run is expected to send. The doubled braces are literal braces in
// fmt, so progress("scan", 4, 4) gives
// {"phase":"scan","processed":4,"total":4,"current":"","failed":0}. Tests compare whole strings,
// so the field order must match the sender's.
std::string progress(std::string_view phase, int processed, int total) {
  return fmt::format(R"({{"phase":"{}","processed":{},"total":{},"current":"","failed":0}})", phase, processed, total);
}

// Used to compare the cache file's inode before and after a run; an unchanged inode is taken to
// mean the file was not rewritten.
ino_t inode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_ino;
}

// True only for a failed result whose error code equals `code`; a success never matches.
bool has_code(const Result<AnalysisResult>& result, std::string_view code) {
  return !result && error_code(result.error()) == code;
}

// A 1 x 1 JPEG at `relative` whose EXIF holds `fields` (key, value).
std::filesystem::path photo_with_exif(const TempDir& dir, const std::string& relative,
                                      const std::vector<std::pair<std::string, std::string>>& fields) {
  using namespace std::string_literals;
  // The bytes are written first because Exiv2 opens an existing image; writeMetadata then rewrites
  // that file with the EXIF block added.
  const auto photo = dir.write(relative,
                               "\xFF\xD8\xFF\xC0\0\x0B\x08\0\x01\0\x01\x01\x01\x11\0"
                               "\xFF\xDA\0\x08\x01\x01\0\0\x3F\0\0\xFF\xD9"s);
  auto image = Exiv2::ImageFactory::open(photo.string());
  Exiv2::ExifData exif;
  // Each field is set by its full Exiv2 key, with the value given as text.
  for (const auto& [key, value] : fields) exif[key] = value;
  image->setExifData(exif);
  image->writeMetadata();
  return photo;
}

class RunAnalysisTest : public ::testing::Test {
 protected:
  // dir_ is declared before state_, so it already exists when the initializer builds paths under
  // it. The config and data folders are created for the scan cache, and the root is created so
  // that a test writing no files still has a folder to scan. Duplicate detection starts on so that
  // hashing is covered by default.
  RunAnalysisTest()
      : state_(make_app_state(AppPaths{dir_ / "config", dir_ / "data", dir_ / "data/sessions", dir_ / "logs"},
                              AppSettings{})) {
    std::filesystem::create_directories(state_.paths->config_dir);
    std::filesystem::create_directories(state_.paths->data_dir);
    std::filesystem::create_directories(dir_ / "root");
    settings_.detect_duplicates = true;
  }

  // a.txt and b.txt hold the same bytes and form the one duplicate pair; table.csv sits in a
  // subfolder, so the scan must recurse to count 4 files.
  void write_tree() {
    dir_.write("root/a.txt", "hello world");
    dir_.write("root/b.txt", "hello world");
    dir_.write("root/notes.md", "# notes\n");
    dir_.write("root/sub/table.csv", "x,y\n1,2\n");
  }

  // AppState's parts are reached through pointers, so the copy handed to the job shares them with
  // state_, and the test sees what the run stores. The guard must be free here; a run that failed
  // to release it would make the next run fail this expectation.
  Result<AnalysisResult> run(const AnalysisEnvironment& env = {}) {
    auto guard = try_begin_operation(state_);
    EXPECT_TRUE(guard);
    return run_analysis(AnalysisJob{{(dir_ / "root").string()}, settings_, std::move(*guard), state_, sink_}, env);
  }

  std::vector<std::string> payloads() const { return sink_.payloads(); }
  // Phases in the order their events were sent; the last one tells how far a failed run got.
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const std::string& p : payloads()) out.push_back(phase_of(p));
    return out;
  }
  // Raw bytes, for checking that a run left the file exactly as it was; cache() parses it instead.
  std::string cache_text() const { return dir_.read("data/scan_cache.json"); }
  ScanCache cache() const { return load_scan_cache(state_.paths->data_dir); }

  TempDir dir_;
  AppState state_;
  AppSettings settings_;
  ReactingSink sink_;
};

// A leftover override is planted before the run so the test can check that a success replaces the
// overrides with empty ones.
TEST_F(RunAnalysisTest, AnalysesATreeAndKeepsTheResultInTheState) {
  write_tree();
  state_.overrides->lock()->category_overrides[0] = "images";
  log::ScopedCapture logs;

  auto result = run();
  ASSERT_TRUE(result) << format_app_error(result.error());
  EXPECT_EQ(result->scan.total_files, 4u);
  EXPECT_EQ(result->scan.cache_hits, 0u);
  EXPECT_EQ(result->plan->items.size(), 4u);

  // Scan totals, the classification's one report (at the last file), done.
  EXPECT_EQ(phases(), (std::vector<std::string>{"scan", "analyze", "done"}));
  // The first payload is already the 4-of-4 scan total, so the throttled scan reports sent nothing
  // before it for this small tree.
  EXPECT_EQ(payloads().front(), progress("scan", 4, 4));
  EXPECT_EQ(payloads().back(), progress("done", 4, 4));

  {
    auto analysis = state_.last_analysis->lock();
    ASSERT_TRUE(analysis->has_value());
    const AnalysisSnapshot& snapshot = **analysis;
    EXPECT_EQ(snapshot.files.size(), 4u);
    EXPECT_EQ(snapshot.classifications.size(), 4u);
    EXPECT_EQ(snapshot.roots, (std::vector<std::filesystem::path>{dir_ / "root"}));
    // The copy listed first is retained.
    std::vector<std::filesystem::path> texts;
    for (const ScannedFile& f : snapshot.files) {
      if (f.extension == "txt") texts.push_back(f.path);
    }
    ASSERT_EQ(texts.size(), 2u);
    // Only a.txt and b.txt share content, so the map holds one entry, from the copy listed later
    // to the one listed first.
    ASSERT_EQ(snapshot.duplicates.size(), 1u);
    EXPECT_EQ(snapshot.duplicates.at(texts[1]), texts[0]);
  }
  EXPECT_TRUE(state_.overrides->lock()->category_overrides.empty());
  // Compares pointers: the plan in the state and the plan in the result are one object.
  EXPECT_EQ(current_plan(state_), result->plan) << "the state and the reply share one plan";
  // The guard moved into the job is released when run_analysis returns.
  EXPECT_FALSE(state_.busy_flag->load());

  EXPECT_EQ(cache().entries.size(), 4u);
  ASSERT_EQ(logs.with_message("analysis completed").size(), 1u);
  EXPECT_TRUE(logs.with_message("analysis completed")[0].has_field("duration_ms"));
  // A first run has no cache hits, so the second log line must not appear.
  EXPECT_TRUE(logs.with_message("reused cached classifications").empty());

  // The encoded reply puts the scan roots first and ends the scan object with cacheHits before the
  // plan.
  const std::string reply = encode_analysis_result(*result);
  EXPECT_TRUE(reply.starts_with(R"({"scan":{"roots":[)")) << reply;
  EXPECT_NE(reply.find(R"("cacheHits":0},"plan":{"id":)"), std::string::npos) << reply;
}

// The cache is seeded with an entry outside the root. After the first run it holds that entry plus
// the 4 tree files, 5 in all.
TEST_F(RunAnalysisTest, ALaterRunIsServedFromTheCacheAndKeepsOtherEntries) {
  write_tree();
  ScanCache elsewhere;
  elsewhere.entries["/elsewhere/old.txt"] = CacheEntry{3, 1000, Classification{}};
  ASSERT_TRUE(save_scan_cache(state_.paths->data_dir, elsewhere));
  ASSERT_TRUE(run());

  const ino_t first_inode = inode_of(dir_ / "data/scan_cache.json");
  log::ScopedCapture logs;
  auto second = run();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->scan.cache_hits, 4u);
  EXPECT_EQ(second->plan->summary.cache_hits, 4u);
  ASSERT_EQ(logs.with_message("reused cached classifications").size(), 1u);
  EXPECT_EQ(logs.with_message("reused cached classifications")[0].field_value("cache_hits"), "4");
  // All 4 files were served and nothing was added or changed, so the file is not saved again.
  EXPECT_EQ(inode_of(dir_ / "data/scan_cache.json"), first_inode);  // nothing new: not rewritten

  // The new text is 20 bytes ("# notes, longer now" is 19 plus the newline), so its entry no
  // longer matches and the next run classifies only this file again: 3 hits, and its stored size
  // becomes 20.
  dir_.write("root/notes.md", "# notes, longer now\n");
  auto third = run();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->scan.cache_hits, 3u);
  const ScanCache stored = cache();
  EXPECT_EQ(stored.entries.size(), 5u);
  EXPECT_TRUE(stored.entries.contains("/elsewhere/old.txt"));
  EXPECT_EQ(stored.entries.at((dir_ / "root/notes.md").string()).size, 20u);
}

TEST_F(RunAnalysisTest, EntriesWrittenByOthersDuringTheRunAreKept) {
  write_tree();
  ASSERT_TRUE(run());
  // On the analyze report, which comes before the run merges its classifications, this writes an
  // extra entry to the file on disk, as another process might. ASSERT_TRUE inside the lambda
  // returns only from the lambda.
  sink_.on_event = [&](std::string_view payload) {
    if (phase_of(std::string(payload)) != "analyze") return;
    ScanCache now = load_scan_cache(state_.paths->data_dir);
    now.entries["/elsewhere/new.txt"] = CacheEntry{5, 2000, Classification{}};
    ASSERT_TRUE(save_scan_cache(state_.paths->data_dir, now));
  };
  // A new file gives the run an entry to add, so it saves; the result must hold 4 old entries,
  // added.txt and the outside entry, 6 in all.
  dir_.write("root/added.txt", "one more");
  ASSERT_TRUE(run());
  const ScanCache stored = cache();
  EXPECT_EQ(stored.entries.size(), 6u);
  EXPECT_TRUE(stored.entries.contains("/elsewhere/new.txt"));
  EXPECT_TRUE(stored.entries.contains((dir_ / "root/added.txt").string()));
}

// The structure and content options take effect on files the cache
// knows: a classification made with other options is made afresh, and
// its entry then carries the options it was made with.
TEST_F(RunAnalysisTest, ACachedClassificationServesOnlyTheOptionsItWasMadeWith) {
  // The .xyz files have an unknown kind and get a subcategory from their extension, so a change to
  // use_subcategories shows in the plan.
  dir_.write("root/a.xyz", "one");
  dir_.write("root/b.xyz", "two");
  dir_.write("root/notes.txt", "plain text notes\n");
  const auto with_subcategory = [](const AnalysisResult& result) {
    return std::ranges::count_if(result.plan->items, [](const PlanItem& item) { return item.subcategory.has_value(); });
  };
  auto first = run();
  ASSERT_TRUE(first);
  // Later steps expect either this exact count or none, depending on whether subcategories are on.
  const long made_with_subcategories = with_subcategory(*first);
  EXPECT_GE(made_with_subcategories, 2);  // at least the two files of an unknown kind, by their extension

  struct Step {
    const char* name;
    std::function<void(AppSettings&)> change;
    std::uint64_t hits;
    bool subcategories;
  };
  // Hits are 3 only when the options match those the stored entries were made with. "another
  // content sample" changes only content_sample_bytes while read_content is already off, and still
  // gets 0 hits. "back to the defaults" also gets 0, because the entries were last made with the
  // 4096-byte sample.
  const Step kSteps[] = {
      {"the same options", [](AppSettings&) {}, 3, true},
      {"main categories only", [](AppSettings& s) { s.use_subcategories = false; }, 0, false},
      {"main categories only again", [](AppSettings&) {}, 3, false},
      {"content not read", [](AppSettings& s) { s.read_content = false; }, 0, false},
      {"another content sample", [](AppSettings& s) { s.content_sample_bytes = 4096; }, 0, false},
      {"back to the defaults", [](AppSettings& s) { s = AppSettings{}; }, 0, true},
      {"the defaults again", [](AppSettings&) {}, 3, true},
  };
  // settings_ changes accumulate across steps, because each step edits the options left by the one
  // before.
  for (const Step& step : kSteps) {
    step.change(settings_);
    auto result = run();
    ASSERT_TRUE(result) << step.name;
    EXPECT_EQ(result->scan.cache_hits, step.hits) << step.name;
    EXPECT_EQ(with_subcategory(*result), step.subcategories ? made_with_subcategories : 0) << step.name;
    const ScanCache stored = cache();
    const CacheEntry& entry = stored.entries.at((dir_ / "root/a.xyz").string());
    EXPECT_EQ(entry.options.use_subcategories, settings_.use_subcategories) << step.name;
    EXPECT_EQ(entry.options.read_content, settings_.read_content) << step.name;
    EXPECT_EQ(entry.options.content_sample_bytes, settings_.content_sample_bytes) << step.name;
    EXPECT_EQ(entry.classification.subcategory.has_value(), step.subcategories) << step.name;
  }
}

// With the cache off, the first run must not create the file.
TEST_F(RunAnalysisTest, WithTheCacheOffTheFileIsNeitherReadNorWritten) {
  write_tree();
  settings_.use_scan_cache = false;
  auto first = run();
  ASSERT_TRUE(first);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data/scan_cache.json"));

  settings_.use_scan_cache = true;
  ASSERT_TRUE(run());
  const std::string before = cache_text();
  // new.txt would add an entry if the cache were in use; with the cache off, the file's bytes must
  // stay as they were.
  dir_.write("root/new.txt", "new");
  settings_.use_scan_cache = false;
  auto off = run();
  ASSERT_TRUE(off);
  EXPECT_EQ(off->scan.cache_hits, 0u);
  EXPECT_EQ(off->plan->summary.cache_hits, 0u);
  EXPECT_EQ(cache_text(), before);
}

TEST_F(RunAnalysisTest, NoFileKeptSendsTheScanTotalsThenFails) {
  // The hidden file is the only file, and no file is kept, so the run fails after sending only the
  // 0-of-0 scan totals.
  dir_.write("root/.hidden", "x");
  OrganizationPlan earlier;
  earlier.id = "earlier";
  // An earlier plan is put in place so the test can check that a failed run leaves it there.
  replace_plan(state_, std::make_shared<const OrganizationPlan>(earlier));
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), invalid_input("No files found to organize with the current filters"));
  EXPECT_EQ(payloads(), (std::vector<std::string>{progress("scan", 0, 0)}));
  EXPECT_EQ(current_plan(state_)->id, "earlier");
  EXPECT_FALSE(state_.busy_flag->load());
}

TEST_F(RunAnalysisTest, CancellationEndsTheRunWithoutChangingTheState) {
  struct Case {
    const char* name;
    const char* cancel_at_phase;
    bool cache_updated;  // the cache is written between classification and duplicate detection
  };
  // The scan totals are sent before any file is classified, so cancelling on them stops
  // classification and the cache keeps its 1 entry. The only analyze report comes at the last
  // file, so cancelling there lets the cache grow to 1 + 4 = 5 entries, and the cancellation is
  // seen after duplicate hashing.
  const Case kCases[] = {
      {"before the first file is classified", "scan", false},
      {"after the last file is classified: seen after hashing", "analyze", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    write_tree();
    // Each case starts from the same single-entry cache file, whatever the earlier case wrote.
    std::filesystem::remove(dir_ / "data/scan_cache.json");
    ScanCache earlier;
    earlier.entries["/elsewhere/old.txt"] = CacheEntry{3, 1000, Classification{}};
    ASSERT_TRUE(save_scan_cache(state_.paths->data_dir, earlier));
    const std::string before = cache_text();
    sink_.clear();
    sink_.on_event = [&](std::string_view payload) {
      if (phase_of(std::string(payload)) == c.cancel_at_phase) state_.cancel_flag->store(true);
    };

    auto result = run();
    EXPECT_TRUE(has_code(result, "CANCELLED"));
    EXPECT_EQ(cache_text() != before, c.cache_updated);
    EXPECT_EQ(cache().entries.size(), c.cache_updated ? 5u : 1u);
    // The last event is the one that set the flag, so no "done" was sent.
    EXPECT_EQ(phases().back(), c.cancel_at_phase);  // no "done"
    // No run in this test succeeds, so the snapshot stays empty and no plan is stored.
    EXPECT_FALSE(state_.last_analysis->lock()->has_value());
    EXPECT_EQ(current_plan(state_), nullptr);
    EXPECT_FALSE(state_.busy_flag->load());
  }
}

// Without duplicate detection nothing looks at the flag once every file is
// classified.
TEST_F(RunAnalysisTest, CancellationAfterClassificationWithoutDuplicateSearchHasNoEffect) {
  write_tree();
  settings_.detect_duplicates = false;
  // The flag is set at the last file's report; with duplicate detection off, nothing checks it
  // again, so the run succeeds.
  sink_.on_event = [&](std::string_view payload) {
    if (phase_of(std::string(payload)) == "analyze") state_.cancel_flag->store(true);
  };
  auto result = run();
  ASSERT_TRUE(result);
  EXPECT_EQ(phases().back(), "done");
  EXPECT_EQ(result->plan->items.size(), 4u);
  EXPECT_NE(current_plan(state_), nullptr);
}

TEST_F(RunAnalysisTest, CancellationWhilePlanningHasNoEffect) {
  write_tree();
  FaultyFileSystem fs;
  bool asked = false;
  // This hook fires on lstat of paths containing /Organized during planning and sets the flag
  // there; `asked` proves it was reached. The run must still succeed.
  fs.add_rule(FaultRule{
      .op = FsOp::kLstat,
      .times = -1,
      .matches = [](const FsCall& call) { return call.path.native().find("/Organized") != std::string::npos; },
      .before =
          [&](const FsCall&) {
            asked = true;
            state_.cancel_flag->store(true);
          },
  });
  auto result = run(AnalysisEnvironment{.fs = fs});
  ASSERT_TRUE(asked);
  ASSERT_TRUE(result);
  EXPECT_EQ(phases().back(), "done");
  EXPECT_NE(current_plan(state_), nullptr);
}

TEST_F(RunAnalysisTest, APlanningFailureComesAfterTheCacheWasUpdated) {
  write_tree();
  // A blank custom folder makes planning fail. By then the cache has already been updated with the
  // 4 entries, while the snapshot stays empty.
  settings_.output_mode = OutputMode::kCustom;
  settings_.custom_output_dir = "  ";
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), invalid_input("No destination folder configured"));
  EXPECT_EQ(cache().entries.size(), 4u);
  EXPECT_FALSE(state_.last_analysis->lock()->has_value());
}

TEST_F(RunAnalysisTest, WithoutDuplicateDetectionNoFileIsMapped) {
  write_tree();
  settings_.detect_duplicates = false;
  ASSERT_TRUE(run());
  EXPECT_TRUE(state_.last_analysis->lock()->value().duplicates.empty());
}

// The photos' capture times come from the classification's own read and are
// kept for re-planning: the photo with a capture date has it, every other
// file none; with useExifDates off nothing is read.
TEST_F(RunAnalysisTest, KeepsThePhotosCaptureTimesFromTheClassification) {
  write_tree();
  const auto photo = photo_with_exif(dir_, "root/photo.jpg", {{"Exif.Photo.DateTimeOriginal", "2019:05:04 10:11:12"}});

  // On runs first, then off. With the option off the vector is empty; with it on there is one slot
  // per file, in the same order as files.
  for (const bool use_exif_dates : {true, false}) {
    SCOPED_TRACE(use_exif_dates);
    settings_.use_exif_dates = use_exif_dates;
    ASSERT_TRUE(run());
    auto analysis = state_.last_analysis->lock();
    const AnalysisSnapshot& snapshot = **analysis;
    if (!use_exif_dates) {
      EXPECT_TRUE(snapshot.capture_times.empty());
      continue;
    }
    ASSERT_EQ(snapshot.capture_times.size(), snapshot.files.size());
    for (std::size_t i = 0; i < snapshot.files.size(); ++i) {
      const bool is_photo = snapshot.files[i].path == photo;
      ASSERT_EQ(snapshot.capture_times[i].has_value(), is_photo) << snapshot.files[i].path;
      if (is_photo) {
        using namespace std::chrono;
        // The EXIF text 2019:05:04 10:11:12 is expected as that local date and time, with no zone
        // shift.
        EXPECT_EQ(*snapshot.capture_times[i], local_days{2019y / 5 / 4} + 10h + 11min + 12s);
      }
    }
  }
}

// A HEIC photo made by real tools (see the classifier's metadata tests for
// how) is planned under its camera and its capture year, as a JPEG with the
// same metadata is, not under the year of the file's own date.
TEST_F(RunAnalysisTest, AHeicPhotoIsPlacedByItsCameraAndCaptureYear) {
  // The HEIC file comes from the classifier's test data. The JPEG is given the same camera make,
  // model and capture date, so the two files should end up in the same folder.
  std::filesystem::copy_file(ORDANEX_CLASSIFIER_TESTDATA "/iphone13.heic", dir_ / "root/harbour.heic");
  photo_with_exif(dir_, "root/market.jpg",
                  {{"Exif.Image.Make", "Apple"},
                   {"Exif.Image.Model", "iPhone 13"},
                   {"Exif.Photo.DateTimeOriginal", "2023:02:11 09:41:00"}});
  settings_.use_media_metadata = true;
  settings_.use_exif_dates = true;
  settings_.date_grouping = DateGrouping::kYear;
  ASSERT_TRUE(run());
  const auto plan = current_plan(state_);
  ASSERT_NE(plan, nullptr);
  std::map<std::string, std::string> folders;
  for (const PlanItem& item : plan->items) {
    // parent_path drops the file name, leaving the category, camera model and year folders.
    folders[item.file_name] = std::filesystem::path(item.relative_destination).parent_path().string();
  }
  EXPECT_EQ(folders["harbour.heic"], "Images/iPhone 13/2023");
  EXPECT_EQ(folders["market.jpg"], "Images/iPhone 13/2023");
}

// A duplicate candidate up to the whole-read bound is opened once per
// analysis when the classification reads it: its read gives the search the
// content key. When the cache serves its classification, the search reads
// it as it reads a larger file. The duplicates are the same either way.
TEST_F(RunAnalysisTest, SmallDuplicateCandidatesAreOpenedOnceByTheClassification) {
  write_tree();
  // 11-byte texts, 6000- and 20000-byte files, and files one byte over the whole-read bound give
  // duplicate pairs on both sides of that bound and of the 4 KiB key.
  const std::string mid(6000, 'm');
  const std::string large(20000, 'L');
  const auto mid1 = dir_.write("root/m1.bin", mid);
  const auto mid2 = dir_.write("root/m2.bin", mid);
  const auto large1 = dir_.write("root/l1.bin", large);
  const auto large2 = dir_.write("root/l2.bin", large);
  const std::string huge(kWholeReadCandidateBytes + 1, 'H');
  const auto huge1 = dir_.write("root/h1.bin", huge);
  const auto huge2 = dir_.write("root/h2.bin", huge);
  const auto text1 = dir_ / "root/a.txt";
  const auto text2 = dir_ / "root/b.txt";
  settings_.use_scan_cache = true;

  for (const bool served_by_cache : {false, true}) {
    SCOPED_TRACE(served_by_cache);
    FaultyFileSystem fs;
    std::mutex opened_mutex;
    std::map<std::filesystem::path, int> opened;
    // Opens can come from the parallel classification, so the count is kept under a mutex. A fresh
    // file system per pass starts each count at zero.
    fs.run_before(
        FsOp::kOpen,
        [&](const FsCall& call) {
          std::lock_guard lock(opened_mutex);
          ++opened[call.path];
        },
        -1);
    auto result = run(AnalysisEnvironment{.fs = fs});
    ASSERT_TRUE(result) << format_app_error(result.error());
    // The second pass finds all 10 files (4 from the tree, 6 .bin) in the cache that the first
    // pass wrote.
    EXPECT_EQ(result->scan.cache_hits, served_by_cache ? 10u : 0u);
    struct Expected {
      std::filesystem::path path;
      int opened;  // cold, served by the cache
      int opened_cached;
    };
    // A key of the first 4 KiB, then the digest, for files the
    // classification does not read whole.
    const Expected kOpened[] = {{text1, 1, 1},  {text2, 1, 1},  {mid1, 1, 2},  {mid2, 1, 2},
                                {large1, 1, 2}, {large2, 1, 2}, {huge1, 3, 2}, {huge2, 3, 2}};
    for (const Expected& e : kOpened) EXPECT_EQ(opened[e.path], served_by_cache ? e.opened_cached : e.opened) << e.path;

    // The copy listed first is retained.
    auto analysis = state_.last_analysis->lock();
    const AnalysisSnapshot& snapshot = **analysis;
    // True when `a` comes before `b` in the snapshot's file order; the expected map points the
    // later copy at the earlier one.
    const auto listed_first = [&](const std::filesystem::path& a, const std::filesystem::path& b) {
      for (const ScannedFile& file : snapshot.files) {
        if (file.path == a.string() || file.path == b.string()) return file.path == a.string();
      }
      return false;
    };
    DuplicateMap expected;
    for (const auto& [one, other] :
         {std::pair{text1, text2}, std::pair{mid1, mid2}, std::pair{large1, large2}, std::pair{huge1, huge2}}) {
      if (listed_first(one, other)) {
        expected[other] = one;
      } else {
        expected[one] = other;
      }
    }
    EXPECT_EQ(snapshot.duplicates, expected);
  }
}

}  // namespace
}  // namespace ordanex
