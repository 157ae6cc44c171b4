/*
 * Tests the scan cache end to end: its exact stored text, a save and load round trip, strict
 * reading over a table of good and bad documents, loads that fall back to an empty cache, merges
 * from several processes under the store lock, a failed atomic save, the rounding of
 * modified_millis, and lookups that hit only on the same path, size, time and options. Two helpers
 * build a fixed classification and a scanned file, which most tests combine into CacheEntry
 * values. Tests that touch the disk each use their own TempDir, and two pass a FaultyFileSystem to
 * count or fail its operations.
 */
#include "analysis/scan_cache.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "fs/faulty_file_system.hpp"
#include "fs/test_children.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using testing::TempDir;

// A classification with a known category id and most fields set; its confidence of 0.78f is
// compared exactly after a lookup, and its unset extension_mismatch shows how a missing optional
// text is stored.
Classification photo() {
  Classification c;
  c.category_id = "images";
  c.subcategory = "Photos";
  c.confidence = 0.78f;
  c.reasons = {"Extension .jpg", "EXIF camera"};
  c.detected_mime = "image/jpeg";
  return c;
}

// Only path, size and modification time matter to a lookup; the time is given in whole
// milliseconds, so modified_millis gives back exactly modified_ms, e.g. 5'000 stays 5'000.
ScannedFile file_at(std::string path, std::uint64_t size, std::int64_t modified_ms) {
  ScannedFile file;
  file.path = std::move(path);
  file.size = size;
  file.modified = TimePoint(milliseconds(modified_ms));
  return file;
}

TEST(ScanCache, StoredFormIsPrettyInFieldOrder) {
  ScanCache cache;
  // A negative time, 1.5 s before 1970, checks that modifiedMs is written signed; the entry has
  // default options, so no "options" key is written.
  cache.entries["/home/u/a.jpg"] = CacheEntry{1024, -1500, photo()};

  // Keys come in the record's field order, not sorted; the unset extensionMismatch is written as
  // null, and the float 0.78f comes out as 0.78.
  EXPECT_EQ(scan_cache_to_json(cache),
            "{\n"
            "  \"entries\": {\n"
            "    \"/home/u/a.jpg\": {\n"
            "      \"size\": 1024,\n"
            "      \"modifiedMs\": -1500,\n"
            "      \"classification\": {\n"
            "        \"categoryId\": \"images\",\n"
            "        \"subcategory\": \"Photos\",\n"
            "        \"confidence\": 0.78,\n"
            "        \"reasons\": [\n"
            "          \"Extension .jpg\",\n"
            "          \"EXIF camera\"\n"
            "        ],\n"
            "        \"detectedMime\": \"image/jpeg\",\n"
            "        \"extensionMismatch\": null,\n"
            "        \"isSensitive\": false\n"
            "      }\n"
            "    }\n"
            "  }\n"
            "}");
  // An empty cache still writes its "entries" object, with nothing inside it.
  EXPECT_EQ(scan_cache_to_json(ScanCache{}), "{\n  \"entries\": {}\n}");
}

TEST(ScanCache, SavedCacheLoadsBackTheSame) {
  TempDir dir;
  ScanCache cache;
  // A non-ASCII path, size 0 and a time one millisecond past a day before 1970 must all come back
  // unchanged.
  cache.entries["/a/ü.txt"] = CacheEntry{0, -86'400'001, photo()};
  Classification plain;
  plain.category_id = "documents";
  plain.reasons = {};
  plain.confidence = 0.1f;
  plain.extension_mismatch = "pdf";
  plain.is_sensitive = true;
  // The largest 64-bit size must load back exactly; this classification has empty reasons and null
  // subcategory and MIME type.
  cache.entries["/a/B.doc"] = CacheEntry{18446744073709551615u, 1'700'000'000'123, plain};
  // The fields are sample bytes, read content and use subcategories, in that order; being other
  // than the defaults, this entry is stored with "options".
  cache.entries["/a/flat.doc"] = CacheEntry{5, 6, plain, ClassifyOptions{1024, false, false}};

  ASSERT_TRUE(save_scan_cache(dir.path(), cache));

  EXPECT_EQ(load_scan_cache(dir.path()), cache);
  // The file holds exactly the text of scan_cache_to_json, so saving adds nothing to it, not even
  // a final line break.
  EXPECT_EQ(dir.read("scan_cache.json"), scan_cache_to_json(cache));
}

// Documents that read, with the number of entries they give, and documents
// that make the whole cache empty.
TEST(ScanCache, ReadingIsStrict) {
  // A classification with only the four required keys, so the three optional texts are missing and
  // read as null.
  const std::string kClass = R"({"categoryId":"pdf","confidence":0.9,"reasons":[],"isSensitive":false})";
  const std::string kEntry = R"({"size":1,"modifiedMs":2,"classification":)" + kClass + "}";
  struct Case {
    std::string name;
    std::string json;
    // The number of entries the document gives, or -1 when reading must fail.
    int entries;  // -1: invalid
  };
  // In the array forms an entry is [size, modifiedMs, classification, options?], a classification
  // is its seven values in stored order, and options are [useSubcategories, readContent,
  // contentSampleBytes]; one bad entry makes the whole document fail.
  const Case kCases[] = {
      {"empty entries", R"({"entries":{}})", 0},
      {"one entry, optional texts missing", R"({"entries":{"/a":)" + kEntry + "}}", 1},
      {"unknown keys ignored",
       R"({"v":2,"entries":{"/a":{"x":[1],"size":1,"modifiedMs":2,"classification":)" + kClass + "}}}", 1},
      {"a path twice keeps one entry", R"({"entries":{"/a":)" + kEntry + R"(,"/a":)" + kEntry + "}}", 1},
      {"array forms", R"([{"/a":[1,-2,["pdf",null,0.5,["r"],null,null,true]]}])", 1},
      {"array forms with options", R"([{"/a":[1,-2,["pdf",null,0.5,["r"],null,null,true],[false,true,4096]]}])", 1},
      {"options in part", R"({"entries":{"/a":{"size":1,"modifiedMs":2,"classification":)" + kClass +
                              R"(,"options":{"readContent":false}}}})",
       1},
      {"options of a wrong type", R"({"entries":{"/a":{"size":1,"modifiedMs":2,"classification":)" + kClass +
                                      R"(,"options":{"readContent":1}}}})",
       -1},
      {"entry array of five", R"({"entries":{"/a":[1,2,["pdf",null,0.5,[],null,null,true],[true,true,1],1]}})", -1},
      {"options array of two", R"({"entries":{"/a":[1,2,["pdf",null,0.5,[],null,null,true],[true,true]]}})", -1},
      {"white space after",
       R"({"entries":{}} )"
       "\n\t",
       0},
      {"trailing characters", R"({"entries":{}}x)", -1},
      {"entries missing", R"({"other":{}})", -1},
      {"entries twice", R"({"entries":{},"entries":{}})", -1},
      {"entries as a list", R"({"entries":[]})", -1},
      {"size missing", R"({"entries":{"/a":{"modifiedMs":2,"classification":)" + kClass + "}}}", -1},
      {"size negative", R"({"entries":{"/a":{"size":-1,"modifiedMs":2,"classification":)" + kClass + "}}}", -1},
      {"modifiedMs as text", R"({"entries":{"/a":{"size":1,"modifiedMs":"2","classification":)" + kClass + "}}}", -1},
      {"key twice in an entry",
       R"({"entries":{"/a":{"size":1,"size":1,"modifiedMs":2,"classification":)" + kClass + "}}}", -1},
      {"reasons missing",
       R"({"entries":{"/a":{"size":1,"modifiedMs":2,"classification":{"categoryId":"pdf","confidence":0.9,"isSensitive":false}}}})",
       -1},
      {"keys differ in case", R"({"Entries":{}})", -1},
      {"short entry array", R"({"entries":{"/a":[1,2]}})", -1},
      {"short classification array", R"({"entries":{"/a":[1,2,["pdf",null,0.5,[],null,true]]}})", -1},
      {"cache array of two", R"([{},{}])", -1},
      {"one bad entry among good ones",
       R"({"entries":{"/a":)" + kEntry + R"(,"/b":)" + kEntry + R"(,"/c":{"size":1}})" + "}", -1},
      {"not JSON", "", -1},
  };
  for (const Case& c : kCases) {
    auto cache = scan_cache_from_json(c.json);
    if (c.entries < 0) {
      EXPECT_FALSE(cache) << c.name;
    } else {
      // A valid case that fails prints the reader's error text; a path given twice must count as
      // one entry.
      ASSERT_TRUE(cache) << c.name << ": " << cache.error().text();
      EXPECT_EQ(cache->entries.size(), static_cast<std::size_t>(c.entries)) << c.name;
    }
  }
}

TEST(ScanCache, AFileThatCannotBeReadLoadsAsEmpty) {
  TempDir dir;
  EXPECT_TRUE(load_scan_cache(dir.path()).entries.empty());  // missing
  // The 0xFF byte in a key is not valid UTF-8, so the file loads as an empty cache.
  dir.write("scan_cache.json", std::string(R"({"entries":{"/)") + "\xff" + R"(":{}}})");
  EXPECT_TRUE(load_scan_cache(dir.path()).entries.empty());  // not UTF-8
  // Valid JSON, but the entry lacks its required "modifiedMs" and "classification".
  dir.write("scan_cache.json", R"({"entries":{"/a":{"size":1}}})");
  EXPECT_TRUE(load_scan_cache(dir.path()).entries.empty());  // invalid
}

// A cache far too large (a sparse 100 GB file) reads as empty at once,
// never into memory.
TEST(ScanCache, AHugeFileLoadsAsEmptyWithoutBeingRead) {
  TempDir dir;
  // resize_file makes a sparse file of 100 << 30 bytes (100 GiB) without writing its data, far
  // above kMaxScanCacheBytes.
  std::filesystem::resize_file(dir.write("scan_cache.json", ""), 100ull << 30);
  FaultyFileSystem faulty;
  EXPECT_TRUE(load_scan_cache(dir.path(), faulty).entries.empty());
  // Zero reads shows that the size is checked before anything is read.
  EXPECT_EQ(faulty.calls(FsOp::kRead), 0);
}

// Two analyses in two processes each merge their entries into the cache
// under its lock: none is lost.
TEST(ScanCache, MergesFromSeveralProcessesLoseNoEntry) {
  TempDir dir;
  // Each of 3 processes adds 20 paths of its own, "/process/i", and the parent expects 3 × 20 = 60
  // entries at the end.
  constexpr int kProcesses = 3, kEach = 20;
  fs_testing::TestChildren children(kProcesses, [&](int process) {
    for (int i = 0; i < kEach; ++i) {
      // The lock is held from the load to the save, so no process saves over entries another has
      // just merged.
      const StoreLock lock = lock_scan_cache(dir.path());
      ScanCache cache = load_scan_cache(dir.path());
      cache.entries["/" + std::to_string(process) + "/" + std::to_string(i)] = CacheEntry{1, 1, photo()};
      // A failed save makes the child exit with 1, which the wait below reports.
      if (!save_scan_cache(dir.path(), cache)) return 1;
    }
    return 0;
  });
  EXPECT_EQ(children.wait(), std::vector<int>(kProcesses, 0));
  EXPECT_EQ(load_scan_cache(dir.path()).entries.size(), std::size_t{kProcesses * kEach});
}

TEST(ScanCache, AFailedSaveLeavesTheOldFileWhole) {
  TempDir dir;
  ScanCache old_cache;
  old_cache.entries["/old"] = CacheEntry{1, 1, photo()};
  ASSERT_TRUE(save_scan_cache(dir.path(), old_cache));
  FaultyFileSystem faulty;
  // The first write fails with ENOSPC, as on a full disk; the atomic replace must keep the file
  // saved before it whole.
  faulty.fail_nth(FsOp::kWrite, 1, ENOSPC);
  ScanCache new_cache;
  new_cache.entries["/new"] = CacheEntry{2, 2, photo()};

  auto saved = save_scan_cache(dir.path(), new_cache, faulty);

  ASSERT_FALSE(saved);
  // The file on disk still holds only the old entry.
  EXPECT_EQ(load_scan_cache(dir.path()), old_cache);
}

TEST(ModifiedMillis, CountsWholeMillisecondsSince1970RoundingDown) {
  struct Case {
    std::optional<TimePoint> modified;
    std::int64_t millis;
  };
  // Rounding is toward negative infinity: -1 ns gives -1 ms and -1'500'000 ns gives -2, not -1,
  // while 1'700'000'000'123'999'999 ns drops its last 999'999 ns to give 1'700'000'000'123.
  const Case kCases[] = {
      {std::nullopt, 0},
      {TimePoint(nanoseconds(1'700'000'000'123'999'999)), 1'700'000'000'123},
      {TimePoint(nanoseconds(0)), 0},
      {TimePoint(nanoseconds(-1)), -1},
      {TimePoint(nanoseconds(-1'500'000)), -2},
      {TimePoint(milliseconds(-86'400'000)), -86'400'000},
  };
  for (const Case& c : kCases) {
    ScannedFile file;
    file.modified = c.modified;
    EXPECT_EQ(modified_millis(file), c.millis);
  }
}

TEST(LookupCachedClassification, HitsOnlyOnTheSamePathSizeAndTime) {
  ScanCache cache;
  cache.entries["/r/a.jpg"] = CacheEntry{100, 5'000, photo()};
  Classification unknown = photo();
  unknown.category_id = "holograms";
  // "holograms" is no known category id, so its lookup must come back as "other".
  cache.entries["/r/old.bin"] = CacheEntry{7, -3'000, unknown};

  struct Case {
    const char* name;
    ScannedFile file;
    std::optional<std::string> category;  // none: a miss
  };
  // The second case is the same file as the first: content that changed while size and time stayed
  // the same still hits, since content is never compared.
  const Case kCases[] = {
      {"same size and time", file_at("/r/a.jpg", 100, 5'000), "images"},
      {"content changed, size and time kept", file_at("/r/a.jpg", 100, 5'000), "images"},
      {"touched", file_at("/r/a.jpg", 100, 5'001), std::nullopt},
      {"grown", file_at("/r/a.jpg", 101, 5'000), std::nullopt},
      {"moved", file_at("/r/b/a.jpg", 100, 5'000), std::nullopt},
      {"other letter case", file_at("/r/A.jpg", 100, 5'000), std::nullopt},
      {"unknown category is other, before 1970", file_at("/r/old.bin", 7, -3'000), "other"},
  };
  for (const Case& c : kCases) {
    // Default options match the options of both entries, which were stored with the defaults.
    auto hit = lookup_cached_classification(cache, c.file, ClassifyOptions{});
    ASSERT_EQ(hit.has_value(), c.category.has_value()) << c.name;
    if (!hit) continue;
    EXPECT_EQ(hit->category_id, *c.category) << c.name;
    // Apart from the category id, every field of a hit is the stored one, the remapped entry's
    // too.
    EXPECT_EQ(hit->confidence, 0.78f) << c.name;
    EXPECT_EQ(hit->reasons, photo().reasons) << c.name;
    EXPECT_EQ(hit->subcategory, photo().subcategory) << c.name;
    EXPECT_EQ(hit->detected_mime, photo().detected_mime) << c.name;
  }
}

// A classification serves only an analysis made with the options it was
// made with; an entry without options (an older file) was made with the
// defaults.
TEST(LookupCachedClassification, HitsOnlyWithTheSameClassificationOptions) {
  const ClassifyOptions kDefaults;
  // The default sample size with content read, but main categories only.
  const ClassifyOptions kFlat{16384, true, false};
  // Parsed from text without "options", as an older file would hold it, so the entry gets the
  // default options.
  ScanCache cache = *scan_cache_from_json(
      R"({"entries":{"/old.jpg":{"size":1,"modifiedMs":2,"classification":{"categoryId":"images",)"
      R"("subcategory":"Photos","confidence":0.5,"reasons":[],"isSensitive":false}}}})");
  ASSERT_EQ(cache.entries.at("/old.jpg").options, kDefaults);
  cache.entries["/flat.jpg"] = CacheEntry{1, 2, photo(), kFlat};

  struct Case {
    const char* name;
    const char* path;
    ClassifyOptions options;
    bool hit;
  };
  // A difference in any single option field is a miss.
  const Case kCases[] = {
      {"an older entry, default options", "/old.jpg", kDefaults, true},
      {"an older entry, main categories only", "/old.jpg", kFlat, false},
      {"an older entry, content not read", "/old.jpg", ClassifyOptions{16384, false, true}, false},
      {"an older entry, another sample size", "/old.jpg", ClassifyOptions{4096, true, true}, false},
      {"made flat, asked flat", "/flat.jpg", kFlat, true},
      {"made flat, asked with subcategories", "/flat.jpg", kDefaults, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(lookup_cached_classification(cache, file_at(c.path, 1, 2), c.options).has_value(), c.hit) << c.name;
    // has_cached_classification must agree with lookup_cached_classification in every case.
    EXPECT_EQ(has_cached_classification(cache, file_at(c.path, 1, 2), c.options), c.hit) << c.name;
  }

  // Stored: "options" only where they are not the defaults.
  const std::string text = scan_cache_to_json(cache);
  // find and rfind agree only when "options" appears once, or not at all; the search below shows
  // it does appear, so only /flat.jpg has it.
  EXPECT_EQ(text.find("\"options\""), text.rfind("\"options\""));
  // Inside "options" the keys come as useSubcategories, readContent, contentSampleBytes, nested
  // six spaces deep.
  EXPECT_NE(text.find("\"options\": {\n        \"useSubcategories\": false,\n        \"readContent\": true,\n"
                      "        \"contentSampleBytes\": 16384\n      }"),
            std::string::npos)
      << text;
  // The stored text reads back into the same cache, options included.
  EXPECT_EQ(*scan_cache_from_json(text), cache);
}

}  // namespace
}  // namespace ordanex
