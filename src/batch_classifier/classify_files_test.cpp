#include "batch_classifier/classify_files.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

// exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>

#include "analysis/file_hash.hpp"
#include "classifier/media_metadata.hpp"
#include "classifier/pdf_helper_pool.hpp"
#include "classifier/pdf_text.hpp"
#include "fs/faulty_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using testing::TempDir;

// Moves one second forward on every reading, so the progress throttle lets
// every report through and the test sees exactly which ones were sent.
class SteppingClock final : public Clock {
 public:
  TimePoint now() const override { return TimePoint{} + std::chrono::seconds(1'700'000'000 + ++ticks_); }

 private:
  mutable std::atomic<long> ticks_ = 0;
};

// Sets the cancel flag at the first progress report.
class CancellingSink final : public EventSink {
 public:
  explicit CancellingSink(std::atomic<bool>& flag) : flag_(flag) {}
  Status emit(std::string_view, std::string_view) override {
    flag_.store(true);
    return {};
  }

 private:
  std::atomic<bool>& flag_;
};

ScannedFile scanned(const std::filesystem::path& path) {
  ScannedFile file;
  file.path = path;
  file.name = path.filename().string();
  const std::string ext = path.extension().string();
  file.extension = ext.empty() ? "" : ext.substr(1);
  file.size = std::filesystem::file_size(path);
  file.modified = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(path));
  return file;
}

// The inputs of one run, with defaults a test changes before calling run().
struct Fixture {
  std::vector<ScannedFile> files;
  AppSettings settings;
  ClassifyOptions options;
  ScanCache cache;
  std::vector<CustomRule> user_rules;
  std::vector<LearnedRule> learned_rules;
  std::atomic<bool> cancel_flag = false;
  RecordingEventSink sink;
  ProgressTick tick = 0;
  SteppingClock clock;
  bool capture_times = false;
  std::vector<std::uint64_t> content_key_sizes;

  ClassifyOutcome run(EventSink* other_sink = nullptr, FileSystem& fs = real_file_system()) {
    return classify_files(ClassifyJob{.files = files,
                                      .settings = settings,
                                      .options = options,
                                      .cache = cache,
                                      .user_rules = user_rules,
                                      .learned_rules = learned_rules,
                                      .cancel_flag = cancel_flag,
                                      .progress_sink = other_sink ? *other_sink : sink,
                                      .progress_tick = tick,
                                      .clock = clock,
                                      .fs = fs,
                                      .capture_times = capture_times,
                                      .content_key_sizes = content_key_sizes});
  }
};

CustomRule user_rule(std::string name, MatchKind kind, std::string pattern, std::string category,
                     std::int32_t priority = 0) {
  return CustomRule{.id = name,
                    .name = name,
                    .match_kind = kind,
                    .pattern = std::move(pattern),
                    .category_id = std::move(category),
                    .priority = priority};
}

TEST(ClassifyFiles, UserContentRulesShareTheBuiltInContentRead) {
  TempDir dir;
  // "Invoice" in the text: the built-in content rules read it too.
  Fixture f;
  f.files = {scanned(dir.write("notes.txt", "Invoice 12: total due by Friday"))};
  FaultyFileSystem without_rules;
  ASSERT_EQ(f.run(nullptr, without_rules).classifications.size(), 1u);

  f.user_rules = {user_rule("Due", MatchKind::kContentContains, "due by", "data")};
  FaultyFileSystem with_rules;
  ClassifyOutcome outcome = f.run(nullptr, with_rules);
  ASSERT_EQ(outcome.classifications.size(), 1u);
  EXPECT_EQ(outcome.classifications[0].category_id, "data");
  EXPECT_EQ(with_rules.calls(FsOp::kOpen), without_rules.calls(FsOp::kOpen));
}

// Many PDFs on many workers go through a few long-lived helpers, and none
// is left waiting once the run is over.
TEST(ClassifyFiles, PdfHelpersServeTheRunAndEndWithIt) {
  TempDir dir;
  const auto starts = dir / "starts";
  const auto helper = dir.write("helper.sh", "#!/bin/sh\necho $$ >> '" + starts.string() +
                                                 "'\nwhile read -r _; do printf '0 13\\nsalary slip 7'; done\n");
  std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  set_pdf_text_helper_program(helper);
  Fixture f;
  for (int i = 0; i < 64; ++i) f.files.push_back(scanned(dir.write(fmt::format("doc{}.pdf", i), "%PDF-1.4\n")));
  f.user_rules = {user_rule("Pay", MatchKind::kContentContains, "salary slip", "data")};
  ClassifyOutcome outcome = f.run();
  set_pdf_text_helper_program({});
  ASSERT_EQ(outcome.classifications.size(), 64u);
  for (const Classification& c : outcome.classifications) EXPECT_EQ(c.category_id, "data");
  std::ifstream in(starts);
  int started = 0;
  for (std::string line; std::getline(in, line);) ++started;
  EXPECT_GE(started, 1);
  EXPECT_LE(started, static_cast<int>(tbb::this_task_arena::max_concurrency()));
  EXPECT_EQ(waiting_pdf_text_helpers(), 0u);
}

TEST(ClassifyFiles, RulePrecedenceTable) {
  TempDir dir;
  const ScannedFile notes = scanned(dir.write("Invoices/notes.txt", std::string(1000, ' ') + "Quarterly TOTAL"));
  struct Case {
    const char* name;
    std::vector<CustomRule> user_rules;
    std::vector<LearnedRule> learned_rules;
    bool learn = true;
    bool read_content = true;
    std::uint64_t sample_bytes = 16384;
    const char* category;
    std::vector<std::string> last_reasons;
  };
  const Case cases[] = {
      {"a user rule beats a learned rule with more hits",
       {user_rule("Notes", MatchKind::kFilenameContains, "NOTES", "archives")},
       {{"txt", "invoices", "fonts", 99}},
       true,
       true,
       16384,
       "archives",
       {"Custom rule \"Notes\""}},
      {"a learned rule acts when no user rule matches",
       {user_rule("Other", MatchKind::kFilenameContains, "zzz", "archives")},
       {{"txt", "INVOICES", "fonts", 3}},
       true,
       true,
       16384,
       "fonts",
       {"Learned from previous correction (.txt, 3 hits)"}},
      {"learned rules rest while learning is off",
       {},
       {{"txt", std::nullopt, "fonts", 3}},
       false,
       true,
       16384,
       "documents",
       {}},
      {"content rules read the content",
       {user_rule("Total", MatchKind::kContentContains, "total", "data")},
       {},
       true,
       true,
       16384,
       "data",
       {"Custom rule \"Total\""}},
      {"content rules see nothing while reading content is off",
       {user_rule("Total", MatchKind::kContentContains, "total", "data")},
       {},
       true,
       false,
       16384,
       "documents",
       {}},
      {"a tiny sample size is raised to 1 KiB",
       {user_rule("Total", MatchKind::kContentContains, "total", "data")},
       {},
       true,
       true,
       16,
       "data",
       {"Custom rule \"Total\""}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.files = {notes};
    f.user_rules = c.user_rules;
    f.learned_rules = c.learned_rules;
    f.settings.learn_from_corrections = c.learn;
    f.settings.read_content = c.read_content;
    f.settings.content_sample_bytes = c.sample_bytes;
    f.options.read_content = c.read_content;
    auto outcome = f.run();
    ASSERT_FALSE(outcome.error) << c.name;
    ASSERT_EQ(outcome.classifications.size(), 1u) << c.name;
    const Classification& got = outcome.classifications[0];
    EXPECT_EQ(got.category_id, c.category) << c.name;
    if (!c.last_reasons.empty()) {
      EXPECT_EQ(got.reasons.back(), c.last_reasons.back()) << c.name;
    }
  }
}

TEST(ClassifyFiles, CacheHitKeepsTheCachedVerdictWhateverTheRules) {
  TempDir dir;
  Fixture f;
  f.files = {scanned(dir.write("a/report.txt", "hello"))};
  const Classification cached{.reasons = {"cached"}, .category_id = "ebooks", .confidence = 0.5f};
  f.cache.entries[f.files[0].path] =
      CacheEntry{.size = f.files[0].size, .modified_ms = modified_millis(f.files[0]), .classification = cached};
  f.user_rules = {user_rule("All", MatchKind::kFilenameContains, "", "archives", 100)};
  f.learned_rules = {{"txt", std::nullopt, "fonts", 9}};

  auto outcome = f.run();
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(outcome.classifications, std::vector<Classification>{cached});

  f.settings.use_scan_cache = false;
  auto fresh = f.run();
  ASSERT_FALSE(fresh.error);
  EXPECT_EQ(fresh.classifications[0].category_id, "archives");
}

TEST(ClassifyFiles, ProgressAtEvery32ndFileAndAtTheEnd) {
  TempDir dir;
  Fixture f;
  for (int i = 0; i < 70; ++i) f.files.push_back(scanned(dir.write(fmt::format("f{}.txt", i), "x")));
  auto outcome = f.run();
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(outcome.processed, 70u);
  std::vector<int> counts;
  const std::regex processed(R"("processed":(\d+))");
  for (const std::string& payload : f.sink.payloads()) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(payload, m, processed)) << payload;
    counts.push_back(std::stoi(m[1]));
  }
  std::ranges::sort(counts);
  EXPECT_EQ(counts, (std::vector<int>{32, 64, 70}));
}

// Many files of mixed kinds, classified on all threads and on one: the
// parallel result must be the sequential one, slot for slot.
TEST(ClassifyFiles, OrderKeptOverManyFiles) {
  TempDir dir;
  Fixture f;
  const char* kinds[] = {"report.txt", "photo.jpg", "song.mp3", "data.csv", "main.cpp", "noext", "invoice.md"};
  for (int i = 0; i < 5000; ++i) {
    const std::string name = fmt::format("d{}/{}-{}", i % 17, i, kinds[i % 7]);
    f.files.push_back(scanned(dir.write(name, fmt::format("content {} invoice total {}", i, i % 3 ? "" : "tax"))));
  }
  f.user_rules = {user_rule("tax", MatchKind::kContentContains, "tax", "data"),
                  user_rule("d3", MatchKind::kPathContains, "/d3/", "fonts", 1)};
  f.learned_rules = {{"csv", "d5", "ebooks", 2}};
  auto parallel = f.run();
  ClassifyOutcome sequential;
  tbb::task_arena(1).execute([&] { sequential = f.run(); });
  ASSERT_FALSE(parallel.error);
  ASSERT_FALSE(sequential.error);
  ASSERT_EQ(parallel.classifications.size(), 5000u);
  EXPECT_TRUE(parallel.classifications == sequential.classifications);
  EXPECT_EQ(parallel.classifications[3].category_id, "fonts");  // in d3
}

TEST(ClassifyFiles, CancellationInTheMiddleStopsEveryWorker) {
  TempDir dir;
  Fixture f;
  for (int i = 0; i < 1000; ++i) f.files.push_back(scanned(dir.write(fmt::format("f{}.txt", i), "x")));
  CancellingSink cancelling(f.cancel_flag);
  auto outcome = f.run(&cancelling);
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_TRUE(outcome.error->is<errors::Cancelled>());
  EXPECT_TRUE(outcome.classifications.empty());
  // Cancelled at 32 finished files; the other workers go on only until they
  // see the flag, which takes however long the scheduler gives them.
  EXPECT_GE(outcome.processed, 32u);
  EXPECT_LT(outcome.processed, f.files.size());

  f.cancel_flag = true;
  auto before_start = f.run();
  ASSERT_TRUE(before_start.error.has_value());
  EXPECT_EQ(before_start.processed, 0u);
}

// The smallest JPEG exiv2 accepts, with an EXIF block holding `model` and
// `date` where given.
std::string jpeg(const TempDir& dir, const char* name, const char* model, const char* date) {
  using namespace std::string_literals;
  const auto path = dir.write(name,
                              "\xFF\xD8\xFF\xC0\0\x0B\x08\0\x01\0\x01\x01\x01\x11\0"
                              "\xFF\xDA\0\x08\x01\x01\0\0\x3F\0\0\xFF\xD9"s);
  if (model != nullptr || date != nullptr) {
    auto image = Exiv2::ImageFactory::open(path.string());
    Exiv2::ExifData exif;
    if (model != nullptr) exif["Exif.Image.Model"] = model;
    if (date != nullptr) exif["Exif.Photo.DateTimeOriginal"] = date;
    image->setExifData(exif);
    image->writeMetadata();
  }
  return path.string();
}

// Capture times come from the classification's own read of each photo's
// metadata, also where the metadata gives no subcategory; they are what
// reading them file by file gives, and asking for them changes no verdict.
TEST(ClassifyFiles, CaptureTimesComeWithTheClassification) {
  TempDir dir;
  Fixture f;
  const std::string photo = jpeg(dir, "x1.jpg", "Pixel 7", "2021:06:05 14:03:09");
  f.files = {
      scanned(photo),
      scanned(jpeg(dir, "screenshot 2.JPG", nullptr, "2020:02:29 23:59:59")),  // subcategory from the name
      scanned(jpeg(dir, "no exif.jpg", nullptr, nullptr)),
      scanned(jpeg(dir, "cached.jpg", nullptr, "2019:01:02 03:04:05")),
      scanned(dir.write("song.mp3", "not really a song")),
      scanned(dir.write("notes.txt", "2021:06:05 14:03:09")),
  };
  f.cache.entries[f.files[3].path] = CacheEntry{.size = f.files[3].size,
                                                .modified_ms = modified_millis(f.files[3]),
                                                .classification = Classification{.category_id = "images"}};
  const ClassifyOutcome without = f.run();
  ASSERT_FALSE(without.error);
  EXPECT_TRUE(without.capture_times.empty());

  f.capture_times = true;
  const ClassifyOutcome with = f.run();
  ASSERT_FALSE(with.error);
  EXPECT_TRUE(with.classifications == without.classifications);
  using std::chrono::local_days, std::chrono::hours, std::chrono::minutes, std::chrono::seconds;
  using std::chrono::year;
  const std::vector<std::optional<std::chrono::local_seconds>> expected = {
      local_days(year(2021) / 6 / 5) + hours(14) + minutes(3) + seconds(9),
      local_days(year(2020) / 2 / 29) + hours(23) + minutes(59) + seconds(59),
      std::nullopt,
      local_days(year(2019) / 1 / 2) + hours(3) + minutes(4) + seconds(5),
      std::nullopt,
      std::nullopt,
  };
  EXPECT_EQ(with.capture_times, expected);
  for (std::size_t i = 0; i < f.files.size(); ++i) {
    EXPECT_EQ(with.capture_times[i], read_capture_time(f.files[i].path, f.files[i].extension)) << f.files[i].name;
  }
  EXPECT_EQ(with.classifications[0].subcategory, "Pixel 7");
  EXPECT_EQ(with.classifications[1].subcategory, "Screenshots");
  EXPECT_EQ(with.classifications[3].category_id, "images");  // from the cache
}

// Reading a duplicate candidate whole for its key changes nothing the
// classifier sees: verdicts, subcategories from metadata and capture times
// are those of a run that gives no keys, also where a file's bytes past the
// first 8 KiB would tell another story, and each file is still opened once.
TEST(ClassifyFiles, ReadingCandidatesWholeChangesNoVerdict) {
  TempDir dir;
  Fixture f;
  f.options.content_sample_bytes = 32 * 1024;  // reaches past the head
  f.settings.use_media_metadata = true;
  f.capture_times = true;
  f.user_rules = {user_rule("Due", MatchKind::kContentContains, "due by", "data")};
  jpeg(dir, "p.jpg", "Pixel 7", "2021:06:05 14:03:09");
  std::string photo = dir.read("p.jpg");
  photo += std::string(30000 - photo.size(), '\0');  // padding after the image's end
  std::string text_then_binary(20000, 'w');
  text_then_binary[12000] = '\0';
  // A video container whose kind is told only past the first 8 KiB.
  std::string late_kind = "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01" + std::string(20000, '\0');
  late_kind.replace(10000, 8, "\x42\x82\x84webm");
  std::string late_keyword(20000, ' ');
  late_keyword.replace(10000, 24, "Invoice 12: total due by");
  const std::pair<const char*, std::string> kContents[] = {
      {"x1.jpg", photo},
      {"clip.mkv", late_kind},
      {"notes.txt", text_then_binary},
      {"letter.txt", late_keyword},
      {"pad.txt", std::string(kWholeReadCandidateBytes, 'x')},
      {"data.bin", std::string(kClassifyHeadBytes + 1, '\x01')},
  };
  for (const auto& [name, content] : kContents) {
    for (const char* folder : {"a/", "b/"}) f.files.push_back(scanned(dir.write(folder + std::string(name), content)));
  }

  FaultyFileSystem without_fs;
  const ClassifyOutcome without = f.run(nullptr, without_fs);
  ASSERT_FALSE(without.error);
  EXPECT_TRUE(without.content_keys.empty());
  f.content_key_sizes = duplicate_candidate_sizes(f.files);
  FaultyFileSystem with_fs;
  const ClassifyOutcome with = f.run(nullptr, with_fs);
  ASSERT_FALSE(with.error);
  ASSERT_EQ(with.content_keys.size(), f.files.size());
  for (const auto& key : with.content_keys) EXPECT_TRUE(key.has_value());
  EXPECT_TRUE(with.classifications == without.classifications);
  EXPECT_EQ(with.capture_times, without.capture_times);
  EXPECT_EQ(with_fs.calls(FsOp::kOpen), without_fs.calls(FsOp::kOpen));
  EXPECT_EQ(with.classifications[0].subcategory, "Pixel 7");
  EXPECT_TRUE(with.capture_times[0].has_value());
  EXPECT_EQ(with.classifications[6].category_id, "data");  // the text sample reached past the head
}

TEST(ClassifyFiles, SampleSizeIsBounded) {
  EXPECT_EQ(clamp_content_sample_bytes(0), 1024u);
  EXPECT_EQ(clamp_content_sample_bytes(16384), 16384u);
  EXPECT_EQ(clamp_content_sample_bytes(std::uint64_t{1} << 40), 1048576u);
}

}  // namespace
}  // namespace ordanex

namespace ordanex {
namespace {

// The duplicate search of the sizes up to the whole-read bound, given the
// content keys the classification took, must find what it finds reading
// every file itself, and open only the candidates the classification did
// not read whole.
TEST(ClassifyFiles, ContentKeysOfSmallCandidatesGiveTheSameDuplicates) {
  TempDir dir;
  Fixture f;
  f.settings.use_scan_cache = true;
  const std::string small(100, 's');
  const std::string mid(6000, 'm');  // past the prefix key, within the classification's read
  std::string mid_late = mid;
  mid_late[5000] = 'x';  // the same first 4 KiB
  const std::string head_sized(kClassifyHeadBytes, 'h');
  const std::string large(20000, 'L');  // past the head, read whole for its key
  std::string large_late = large;
  large_late[15000] = 'y';
  const std::string below(kWholeReadCandidateBytes - 1, 'B');
  const std::string at(kWholeReadCandidateBytes, 'A');
  std::string at_late = at;
  at_late[kWholeReadCandidateBytes - 1] = 'z';  // differs in its very last byte
  const std::string above(kWholeReadCandidateBytes + 1, 'O');
  struct Entry {
    const char* name;
    std::string content;
    bool cached;  // served by the scan cache, so not read by the classification
    bool keyed;   // whether the classification gives its content key
  };
  // clang-format off
  const Entry kEntries[] = {
      {"a/small1.txt", small, false, true},
      {"b/small2.txt", small, false, true},
      {"c/small3.txt", small, true, false},
      {"a/other.txt", std::string(100, 't'), false, true},
      {"a/mid1.bin", mid, true, false},
      {"b/mid2.bin", mid, false, true},
      {"c/mid3.bin", mid_late, false, true},
      {"a/head1.dat", head_sized, false, true},
      {"b/head2.dat", head_sized, false, true},
      {"a/large1.dat", large, false, true},
      {"b/large2.dat", large, false, true},
      {"c/large3.dat", large_late, false, true},
      {"a/below1.dat", below, false, true},
      {"b/below2.dat", below, false, true},
      {"a/at1.dat", at, false, true},
      {"b/at2.dat", at, true, false},
      {"c/at3.dat", at_late, false, true},
      {"a/above1.dat", above, false, false},
      {"b/above2.dat", above, false, false},
      {"a/unique.txt", std::string(77, 'u'), false, false},
  };
  // clang-format on
  std::vector<bool> keyed;
  std::set<std::filesystem::path> read_by_search;
  for (const Entry& entry : kEntries) {
    f.files.push_back(scanned(dir.write(entry.name, entry.content)));
    keyed.push_back(entry.keyed);
    if (entry.cached) {
      f.cache.entries[f.files.back().path] =
          CacheEntry{.size = f.files.back().size, .modified_ms = modified_millis(f.files.back())};
      if (entry.content.size() <= kWholeReadCandidateBytes) read_by_search.insert(f.files.back().path);
    }
  }
  // Files that changed size after the scan listed them at a candidate size:
  // the bytes read are no longer the scanned file.
  const std::pair<std::string, std::string> kChanged[] = {
      {small, small + "more"},
      {mid, small},
      {large, large + std::string(kWholeReadCandidateBytes, 'L')},  // now past the bound
      {at, at.substr(1)},                                           // one byte short of the scanned size
  };
  for (const auto& [when_scanned, now] : kChanged) {
    const std::string name = "d/changed" + std::to_string(f.files.size());
    f.files.push_back(scanned(dir.write(name, when_scanned)));
    dir.write(name, now);
    keyed.push_back(false);
    read_by_search.insert(f.files.back().path);
  }

  // Sizes past the bound are ignored: the classification reads 8 KiB of them.
  f.content_key_sizes = duplicate_candidate_sizes(f.files);
  ASSERT_GT(f.content_key_sizes.back(), kWholeReadCandidateBytes);
  FaultyFileSystem classify_fs;
  std::mutex reads_mutex;
  std::map<std::filesystem::path, int> reads;
  for (const FsOp op : {FsOp::kRead, FsOp::kPread}) {
    classify_fs.run_before(
        op,
        [&](const FsCall& call) {
          std::lock_guard lock(reads_mutex);
          ++reads[call.path];
        },
        -1);
  }
  const ClassifyOutcome outcome = f.run(nullptr, classify_fs);
  ASSERT_FALSE(outcome.error);
  ASSERT_EQ(outcome.content_keys.size(), f.files.size());
  for (std::size_t i = 0; i < f.files.size(); ++i) {
    SCOPED_TRACE(f.files[i].path);
    const auto& key = outcome.content_keys[i];
    ASSERT_EQ(key.has_value(), keyed[i]);
    if (key) {
      EXPECT_EQ(key->size, f.files[i].size);
      EXPECT_EQ(key->digest, file_digest(f.files[i].path, true));
      EXPECT_EQ(reads[f.files[i].path], 1);  // the one read also showed the end
    }
  }

  const std::atomic<bool> cancel = false;
  for (const DuplicatePolicy policy : {DuplicatePolicy::kKeepFirst, DuplicatePolicy::kKeepNewest,
                                       DuplicatePolicy::kKeepLargest, DuplicatePolicy::kExcludeAll}) {
    for (const DuplicateHashMode mode : {DuplicateHashMode::kPartial, DuplicateHashMode::kFull}) {
      SCOPED_TRACE(std::string(enum_name(policy)) + " " + std::string(enum_name(mode)));
      AppSettings settings;
      settings.duplicate_policy = policy;
      settings.duplicate_hash_mode = mode;
      auto reading_all = find_duplicates(f.files, settings, cancel);
      ASSERT_TRUE(reading_all);
      EXPECT_EQ(reading_all->size(), 8u);  // small2, small3, mid1 or mid2, head, large, below, at, above

      FaultyFileSystem fs;
      std::mutex opened_mutex;
      std::set<std::filesystem::path> opened;
      fs.run_before(
          FsOp::kOpen,
          [&](const FsCall& call) {
            std::lock_guard lock(opened_mutex);
            opened.insert(call.path);
          },
          -1);
      const DuplicateEnvironment env{system_clock(), fs};
      auto given = find_duplicates(f.files, settings, cancel, env,
                                   DuplicateScope{.max_size = kWholeReadCandidateBytes, .known = outcome.content_keys});
      ASSERT_TRUE(given);
      EXPECT_EQ(opened, read_by_search);
      auto larger =
          find_duplicates(f.files, settings, cancel, env, DuplicateScope{.min_size = kWholeReadCandidateBytes + 1});
      ASSERT_TRUE(larger);
      given->merge(std::move(*larger));
      EXPECT_EQ(*given, *reading_all);
    }
  }
}

}  // namespace
}  // namespace ordanex
