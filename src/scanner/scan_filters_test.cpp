/*
 * Checks the free name helpers and ScanFilters as built from AppSettings: each test fills
 * settings, builds filters once and compares query results with a table of cases, and the pattern
 * tests compare the filters with RE2 matching each pattern alone, so the combined set and its
 * fallback must agree with plain per-pattern matching.
 */
#include "scanner/scan_filters.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

namespace ordanex {
namespace {

TEST(FileExtension, IsTheLowerCasedTextAfterTheLastDot) {
  struct Case {
    const char* name;
    const char* extension;
  };
  const Case kCases[] = {
      {"photo.JPG", "jpg"}, {"archive.tar.GZ", "gz"}, {"README", ""}, {".bashrc", ""}, {".config.json", "json"},
      {"name.", ""},        {"Ärger.ÄÖÜ", "äöü"},     {"x.İ", "i̇"},
  };
  for (const Case& c : kCases) EXPECT_EQ(file_extension(c.name), c.extension) << c.name;
}

TEST(ProjectMarker, MatchesTheMarkerNamesInAnyCaseAndDotMarkersAsSuffixes) {
  struct Case {
    const char* name;
    bool marker;
  };
  // Only the dot-led markers match as suffixes, so "my-package.json" fails while "repo.git"
  // passes; "package.json.bak" and "solution.sln.txt" fail because the marker must end the name.
  const Case kCases[] = {
      {"package.json", true},
      {"Package.JSON", true},
      {"CMakeLists.txt", true},
      {"Gemfile", true},
      {".git", true},
      {"repo.git", true},
      {"App.SLN", true},
      {"go.mod", true},
      {"package.json.bak", false},
      {"my-package.json", false},
      {"gitignore", false},
      {"solution.sln.txt", false},
      // Names that are not ASCII go through full Unicode lower case: the
      // Kelvin sign lower-cases to "k".
      {"pac\u212Aage.json", true},
      {"Ärger.git", true},
      {"pack\u00e4ge.json", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_project_marker(c.name), c.marker) << c.name;
}

TEST(ScanFilters, PreparesNamesExtensionsAndPatterns) {
  AppSettings settings;
  settings.excluded_dirs = {"Node_Modules", "ÄRGER"};
  settings.organized_root_name = "Sorted";
  // "..TMP" is stored as "tmp" once its leading dots go; "." leaves an empty entry, which never
  // matches because an empty extension is rejected first.
  settings.skip_extensions = {"..TMP", "lnk", "."};
  // "(unclosed" and "[" do not compile and are dropped, while the valid pattern beside each still
  // works.
  settings.excluded_dir_patterns = {"^build", "(unclosed"};
  settings.skip_filename_patterns = {"[", "\\.part$"};
  const ScanFilters filters(settings);

  EXPECT_TRUE(filters.excluded_dir_name("node_modules"));
  EXPECT_TRUE(filters.excluded_dir_name("ärger"));
  EXPECT_TRUE(filters.excluded_dir_name("SORTED"));
  // The organized folder here is "Sorted", so the default "Organized" is no longer excluded.
  EXPECT_FALSE(filters.excluded_dir_name("Organized"));

  EXPECT_TRUE(filters.excluded_dir_pattern("build-1"));
  EXPECT_FALSE(filters.excluded_dir_pattern("Build-1"));  // case kept
  EXPECT_FALSE(filters.excluded_dir_pattern("my-build"));

  EXPECT_TRUE(filters.skipped_file_name("movie.mkv.part"));
  EXPECT_FALSE(filters.skipped_file_name("movie.part.mkv"));

  EXPECT_TRUE(filters.skipped_extension("tmp"));
  EXPECT_TRUE(filters.skipped_extension("lnk"));
  EXPECT_FALSE(filters.skipped_extension(""));  // a name without extension is never skipped by it
  EXPECT_FALSE(filters.skipped_extension("txt"));
}

// The root is depth 0 and its entries depth 1, so max_depth 0 yields a limit of 1; the unlimited
// value is kept as it is, since adding 1 would wrap to 0.
TEST(ScanFilters, DepthLimitCountsTheRootAsZeroAndNeverOverflows) {
  AppSettings settings;
  settings.max_depth = 0;
  EXPECT_EQ(ScanFilters(settings).depth_limit(), 1u);
  settings.max_depth = 8;
  EXPECT_EQ(ScanFilters(settings).depth_limit(), 9u);
  settings.max_depth = UINT64_MAX;
  EXPECT_EQ(ScanFilters(settings).depth_limit(), UINT64_MAX);
}

// The patterns run as one set: a name is skipped exactly when one of them,
// matched on its own, finds it.
TEST(ScanFilters, SkippedNamesAreExactlyThoseAPatternMatches) {
  const std::vector<std::vector<std::string>> pattern_lists = {
      {"~\\$.*", ".*\\.part$", "^\\.#.*"},  // the defaults
      {"(?i)THUMBS\\.DB", "^Desktop\\.ini$"},
      {"backup|Copy of", "\\d{4}-\\d{2}"},
      {"^[A-Z]+$", "x*"},  // a pattern that needs no text at all
      {"É.*\\.tmp", "(?i)ärger"},
  };
  const std::vector<std::string> names = {
      "~$report.docx", "movie.mkv.part", ".#notes.txt",  "notes.txt",      "Thumbs.db",
      "THUMBS.DB",     "thumbs.db",      "desktop.ini",  "Desktop.ini",    "Copy of a",
      "copy of a",     "backup.zip",     "2024-05 plan", "README",         "Readme",
      "Élan.tmp",      "élan.tmp",       "ÄRGER.txt",    "Ärger.txt",      "",
      "PART",          "file.PART",      "a~$b",         "plain-name.pdf",
  };
  for (const auto& patterns : pattern_lists) {
    AppSettings settings;
    settings.skip_filename_patterns = patterns;
    const ScanFilters filters(settings);
    for (const std::string& name : names) {
      bool expected = false;
      // PartialMatch is unanchored like the set, so this per-pattern result is the reference the
      // filters must equal.
      for (const std::string& pattern : patterns) expected = expected || RE2::PartialMatch(name, RE2(pattern));
      EXPECT_EQ(filters.skipped_file_name(name), expected) << patterns[0] << " / " << name;
    }
  }
}

TEST(ScanFilters, NoValidPatternMatchesNothing) {
  AppSettings settings;
  // Neither pattern compiles, so the file patterns are null; an empty directory list is null too,
  // and both queries return false.
  settings.skip_filename_patterns = {"(", "*"};
  settings.excluded_dir_patterns = {};
  const ScanFilters filters(settings);
  EXPECT_FALSE(filters.skipped_file_name("anything"));
  EXPECT_FALSE(filters.excluded_dir_pattern("anything"));
}

}  // namespace
// A pattern that compiles on its own but not together with the others (a
// large repeated class) must not switch off the user's other patterns of
// the list; it keeps working too.
TEST(ScanFilters, APatternTooLargeForTheCombinedSetLeavesTheOthersWorking) {
  // Two hundred repetitions of a Unicode letter-or-digit class; the 200-character long_name
  // matches it exactly, so it checks that this pattern still works when the list falls back to
  // matching each pattern alone.
  const std::string large = "^(\\pL|\\pN){200}$";
  const std::string long_name(200, 'x');
  AppSettings settings;
  settings.skip_filename_patterns = {"\\.part$", large, "^~\\$"};
  settings.excluded_dir_patterns = {large, "^build"};
  const ScanFilters filters(settings);

  EXPECT_TRUE(filters.skipped_file_name("video.part"));
  EXPECT_TRUE(filters.skipped_file_name("~$lock.docx"));
  EXPECT_TRUE(filters.skipped_file_name(long_name));
  EXPECT_FALSE(filters.skipped_file_name("report.pdf"));
  EXPECT_TRUE(filters.excluded_dir_pattern("build-1"));
  EXPECT_TRUE(filters.excluded_dir_pattern(long_name));
  EXPECT_FALSE(filters.excluded_dir_pattern("src"));
}

}  // namespace ordanex
