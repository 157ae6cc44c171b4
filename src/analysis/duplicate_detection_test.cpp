/*
 * Checks find_duplicates and retained_member against real files in a temporary directory. The
 * fixture writes each file and lists it in call order, so positions in files_ are scan order, and
 * detect runs the search with the real file system and clock over every size. A table test fixes
 * the clock to check each retention policy. Other tests cover empty files, unreadable members, a
 * file listed twice, the partial-hash boundary and cancellation, with opens counted through
 * FaultyFileSystem. A randomized test compares every policy and mode with sequential_duplicates,
 * which hashes each candidate in turn.
 */
#include "analysis/duplicate_detection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/file_hash.hpp"
#include "fs/faulty_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using std::chrono::seconds;
using testing::TempDir;

// A fixed base time, so every modification time and clock reading in these tests is fixed.
const TimePoint kT0 = TimePoint{} + seconds(1'700'000'000);

AppSettings settings_with(DuplicatePolicy policy, DuplicateHashMode mode = DuplicateHashMode::kPartial) {
  AppSettings settings;
  settings.detect_duplicates = true;
  settings.duplicate_policy = policy;
  settings.duplicate_hash_mode = mode;
  return settings;
}

// Writes each file and lists it as the scan would, in the given order.
class DuplicateDetectionTest : public ::testing::Test {
 protected:
  ScannedFile add(std::string_view name, const std::string& content, TimePoint modified = kT0) {
    // The listed size is content.size(), so it matches the bytes written to disk.
    ScannedFile file{dir_.write(name, content), std::string(name), "", content.size(), modified};
    files_.push_back(file);
    return file;
  }
  Result<DuplicateMap> detect(DuplicatePolicy policy = DuplicatePolicy::kKeepFirst,
                              DuplicateHashMode mode = DuplicateHashMode::kPartial) {
    return find_duplicates(files_, settings_with(policy, mode), cancel_);
  }

  TempDir dir_;
  std::vector<ScannedFile> files_;
  std::atomic<bool> cancel_{false};
};

TEST(RetainedMember, PolicyTable) {
  // With now at kT0 + 100 s, a member without a time counts as at(100): it beats at(50), loses to
  // at(500) and ties with at(100), and the later member wins the tie.
  const FixedClock clock(kT0 + seconds(100));
  const auto at = [](int s) { return std::optional<TimePoint>(kT0 + seconds(s)); };
  const std::optional<TimePoint> none;
  struct Case {
    const char* name;
    DuplicatePolicy policy;
    std::vector<std::optional<TimePoint>> times;
    std::size_t retained;
  };
  // Every case lists sizes of 10, so under keepLargest each member ties and the last one, at
  // position 2, is retained.
  const Case kCases[] = {
      {"keepFirst: earliest in scan order", DuplicatePolicy::kKeepFirst, {at(5), at(9), at(1)}, 0},
      {"excludeAll retains as keepFirst", DuplicatePolicy::kExcludeAll, {at(5), at(9), at(1)}, 0},
      {"keepLargest on equal sizes: the last", DuplicatePolicy::kKeepLargest, {at(5), at(9), at(1)}, 2},
      {"keepNewest: latest time", DuplicatePolicy::kKeepNewest, {at(5), at(9), at(1)}, 1},
      {"keepNewest tie: the later member", DuplicatePolicy::kKeepNewest, {at(7), at(3), at(7)}, 2},
      {"keepNewest: no time counts as now", DuplicatePolicy::kKeepNewest, {none, at(50)}, 0},
      {"keepNewest: a time after now beats none", DuplicatePolicy::kKeepNewest, {at(500), none}, 0},
      {"keepNewest: none ties with now, later wins", DuplicatePolicy::kKeepNewest, {at(100), none}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<ScannedFile> files;
    for (const auto& time : c.times) files.push_back(ScannedFile{"/f", "f", "", 10, time});
    std::vector<const ScannedFile*> members;
    // The pointers stay valid because `files` is not resized after this loop.
    for (const ScannedFile& file : files) members.push_back(&file);
    EXPECT_EQ(retained_member(members, c.policy, clock), c.retained);
  }
  // Only a larger size beats the best so far; sizes differ only in this fixture.
  std::vector<ScannedFile> sized = {{"/a", "a", "", 30, kT0}, {"/b", "b", "", 10, kT0}, {"/c", "c", "", 20, kT0}};
  std::vector<const ScannedFile*> members = {&sized[0], &sized[1], &sized[2]};
  // Neither 10 nor 20 reaches 30, so the first member stays the largest.
  EXPECT_EQ(retained_member(members, DuplicatePolicy::kKeepLargest, clock), 0u);
}

TEST_F(DuplicateDetectionTest, IdenticalFilesPointToTheRetainedCopy) {
  const auto first = add("a.txt", "same");
  // Shares the four-byte size of "same", so its size group is compared, yet no digest matches it;
  // lonely.txt is alone at its size and never compared.
  add("other.txt", "diff");
  const auto second = add("b.txt", "same");
  const auto third = add("c.txt", "same", kT0 + seconds(60));
  add("lonely.txt", "a different size");

  auto keep_first = detect(DuplicatePolicy::kKeepFirst);
  ASSERT_TRUE(keep_first);
  EXPECT_EQ(*keep_first, (DuplicateMap{{second.path, first.path}, {third.path, first.path}}));

  auto keep_newest = detect(DuplicatePolicy::kKeepNewest);
  ASSERT_TRUE(keep_newest);
  EXPECT_EQ(*keep_newest, (DuplicateMap{{first.path, third.path}, {second.path, third.path}}));

  auto keep_largest = detect(DuplicatePolicy::kKeepLargest);
  ASSERT_TRUE(keep_largest);
  // All three copies are 4 bytes, so keepLargest ties and keeps the last, third, just as
  // keepNewest keeps it for its time of kT0 + 60 s.
  EXPECT_EQ(*keep_largest, (DuplicateMap{{first.path, third.path}, {second.path, third.path}}));
}

TEST_F(DuplicateDetectionTest, EmptyFilesAreNeverDuplicates) {
  add("a", "");
  add("b", "");
  auto found = detect();
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
}

// 10000 bytes exceed the 4096-byte prefix, so every member is opened for its prefix key.
TEST_F(DuplicateDetectionTest, AnUnreadableCandidateIsLeftOutAndTheOthersStillCompared) {
  const auto a = add("a.bin", std::string(10000, 'x'));
  const auto gone = add("gone.bin", std::string(10000, 'x'));
  const auto pipe = add("pipe.bin", std::string(10000, 'x'));
  const auto b = add("b.bin", std::string(10000, 'x'));
  std::filesystem::remove(gone.path);
  // A file replaced by a FIFO after the scan must not hang detection.
  std::filesystem::remove(pipe.path);
  // The FIFO takes the very path that was listed with 10000 bytes.
  ASSERT_EQ(::mkfifo(pipe.path.c_str(), 0600), 0);

  auto found = detect();
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (DuplicateMap{{b.path, a.path}}));
}

TEST_F(DuplicateDetectionTest, AFileListedTwiceIsNoDuplicateOfItself) {
  const auto a = add("sub/a.txt", "content");
  files_.push_back(a);  // a folder and its subfolder chosen as roots
  // Both entries share one path, so the retained copy's path matches the other member and no entry
  // is made.
  auto alone = detect();
  ASSERT_TRUE(alone);
  EXPECT_TRUE(alone->empty());

  const auto b = add("b.txt", "content");
  auto found = detect();
  ASSERT_TRUE(found);
  // The group is a, a, b; keepFirst retains a, the second a is skipped for its equal path, and
  // only b maps.
  EXPECT_EQ(*found, (DuplicateMap{{b.path, a.path}}));
}

TEST_F(DuplicateDetectionTest, ContentsDifferingAfterEightMiBMatchOnlyInPartialMode) {
  // Ten bytes past kPartialHashBytes, so a change to the last byte falls outside the partial
  // digest.
  std::string content(kPartialHashBytes + 10, 'q');
  const auto a = add("a.bin", content);
  content.back() = 'r';
  const auto b = add("b.bin", content);
  content.front() = 'r';
  // Its first byte differs, so its prefix key matches nobody and the prefix step drops it in both
  // modes.
  add("c.bin", content);  // differs in its first bytes: never a twin

  auto partial = detect(DuplicatePolicy::kKeepFirst, DuplicateHashMode::kPartial);
  ASSERT_TRUE(partial);
  EXPECT_EQ(*partial, (DuplicateMap{{b.path, a.path}}));
  auto full = detect(DuplicatePolicy::kKeepFirst, DuplicateHashMode::kFull);
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->empty());
}

TEST_F(DuplicateDetectionTest, CancellationIsSeenBeforeEveryFile) {
  // Twenty 6000-byte files go through the prefix step and twenty 100-byte files go straight to the
  // digest.
  for (int i = 0; i < 40; ++i) add("f" + std::to_string(i), std::string(i % 2 == 0 ? 6000 : 100, 'a'));
  const AppSettings settings = settings_with(DuplicatePolicy::kKeepFirst);
  const auto is_cancelled = [](const Result<DuplicateMap>& r) { return !r && r.error().is<errors::Cancelled>(); };
  FaultyFileSystem fs;
  const DuplicateEnvironment env{system_clock(), fs};

  // Set before the call, so not one file is opened.
  cancel_ = true;
  EXPECT_TRUE(is_cancelled(find_duplicates(files_, settings, cancel_, env)));
  EXPECT_EQ(fs.calls(FsOp::kOpen), 0);

  // Cancelled while the first file is open: on one thread no other file is opened.
  cancel_ = false;
  // The hook sets the flag as the first open begins; that open still runs and is counted.
  fs.run_before(FsOp::kOpen, [&](const FsCall&) { cancel_ = true; });
  // With one thread in the arena, every later file is reached after the flag is set, so exactly
  // one open happens.
  tbb::task_arena one_thread(1);
  EXPECT_TRUE(is_cancelled(one_thread.execute([&] { return find_duplicates(files_, settings, cancel_, env); })));
  EXPECT_EQ(fs.calls(FsOp::kOpen), 1);

  // On the whole pool only the files already under way are finished.
  cancel_ = false;
  fs.clear();
  fs.run_before(FsOp::kOpen, [&](const FsCall&) { cancel_ = true; });
  EXPECT_TRUE(is_cancelled(find_duplicates(files_, settings, cancel_, env)));
  // Other threads may each have started a file before they saw the flag, so only an upper bound is
  // checked.
  EXPECT_LT(fs.calls(FsOp::kOpen), 40);
}

// Hashes every candidate one after the other, as the simplest reading of
// the rules does; the parallel, prefix-filtered detection must agree.
DuplicateMap sequential_duplicates(const std::vector<ScannedFile>& files, const AppSettings& settings) {
  // An ordered map by size, kept apart from the implementation's grouping, serves as the model;
  // size 0 is skipped as in find_duplicates.
  std::map<std::uint64_t, std::vector<std::size_t>> size_groups;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].size != 0) size_groups[files[i].size].push_back(i);
  }
  std::map<std::string, std::vector<std::size_t>> content_groups;
  for (const auto& [size, members] : size_groups) {
    if (members.size() < 2) continue;
    for (std::size_t i : members) {
      auto digest = hash_file(files[i].path, settings.duplicate_hash_mode == DuplicateHashMode::kFull);
      // The key joins size and digest, so files are grouped only within their own size; a file
      // whose digest fails is left out.
      if (digest) content_groups[std::to_string(size) + ":" + *digest].push_back(i);
    }
  }
  DuplicateMap duplicates;
  for (const auto& [key, members] : content_groups) {
    if (members.size() < 2) continue;
    std::size_t keeper = members.front();
    // Members of one content group share one size, so keepLargest's later-wins tie rule picks the
    // last.
    if (settings.duplicate_policy == DuplicatePolicy::kKeepLargest) keeper = members.back();
    if (settings.duplicate_policy == DuplicatePolicy::kKeepNewest) {
      for (std::size_t i : members) {
        // With >=, a later member wins ties; every file here has a time, because add always
        // supplies one.
        if (*files[i].modified >= *files[keeper].modified) keeper = i;
      }
    }
    for (std::size_t i : members) {
      // Skips members whose path equals the keeper's, matching the rule for a file listed twice.
      if (files[i].path != files[keeper].path) duplicates[files[i].path] = files[keeper].path;
    }
  }
  return duplicates;
}

TEST_F(DuplicateDetectionTest, AgreesWithHashingEveryCandidateInTurn) {
  // A fixed seed yields the same file set on every run.
  std::mt19937 random(7);
  // Small files from a few contents; larger ones that share their first
  // 4 KiB and differ (or not) in one later byte, or differ at the start.
  const std::string small[] = {std::string(100, 's'), std::string(100, 't'), std::string(99, 's') + "u"};
  std::size_t listed_twice = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i);
    // Only three distinct times, so keepNewest meets many ties.
    const TimePoint modified = kT0 + seconds(random() % 3);
    std::string content;
    switch (random() % 5) {
      case 0: content = ""; break;
      // Two of the small contents share their first 99 bytes and differ only in the last.
      case 1: content = small[random() % 3]; break;
      case 2: content = std::string(5000 + 1000 * (random() % 3), 'L'); break;
      case 3:
        content = std::string(5000 + 1000 * (random() % 3), 'L');
        // The changed byte lies at offset 4096 to 4995, past the 4 KiB prefix and inside even a
        // 5000-byte file, so only the digest can separate such files.
        content[4096 + random() % 900] = static_cast<char>('a' + random() % 2);
        break;
      default:
        content = std::string(5000, 'L');
        // Changes one of the first four bytes, so the prefix step drops the file unless another
        // file of that size got the same change.
        content[random() % 4] = static_cast<char>('a' + random() % 3);
        break;
    }
    add(name, content, modified);
    // About one file in twenty is listed a second time.
    if (random() % 20 == 0) {
      files_.push_back(files_.back());
      ++listed_twice;
    }
  }
  ASSERT_GT(listed_twice, 0u);

  for (const DuplicatePolicy policy : {DuplicatePolicy::kKeepFirst, DuplicatePolicy::kKeepNewest,
                                       DuplicatePolicy::kKeepLargest, DuplicatePolicy::kExcludeAll}) {
    for (const DuplicateHashMode mode : {DuplicateHashMode::kPartial, DuplicateHashMode::kFull}) {
      SCOPED_TRACE(std::string(enum_name(policy)) + " " + std::string(enum_name(mode)));
      auto found = detect(policy, mode);
      ASSERT_TRUE(found);
      // More than 50 entries, so the comparison covers many content groups, not a near-empty map.
      EXPECT_GT(found->size(), 50u);
      // Checked for all eight pairs of four policies and two hash modes.
      EXPECT_EQ(*found, sequential_duplicates(files_, settings_with(policy, mode)));
    }
  }
}

}  // namespace
}  // namespace ordanex
