/*
 * Checks build_plan and the summary and rounding helpers it relies on, mostly through tables of
 * cases that each rebuild the inputs and compare the plan's items, warnings and totals.
 * PlanBuilderTest holds one snapshot, settings, overrides, a fixed clock and a table-driven
 * attribute probe. add() appends a file and its classification as a pair, and build() or plan()
 * pass them to build_plan with that clock, the real file system and the probe. SetUp pins the time
 * zone to UTC and turns cloud warnings off, so dates and cut-offs read as written and the probe
 * stays unused unless a test opts in. Tests that need real folders, links or standing files write
 * them into the fixture's temporary directory first.
 */
#include "planner/plan_builder.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <tbb/task_arena.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/text.hpp"
#include "fs/forwarding_file_system.hpp"
#include "planner/identical_twin.hpp"
#include "planner/plan_summary.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using namespace std::chrono;
using std::filesystem::path;

// Makes a UTC time point from calendar fields. Because the fixture pins TZ to UTC, a file dated
// this way groups and prints under the same day and hour it was written with.
TimePoint utc(int y, int m, int d, int hh = 12, int mm = 0, int ss = 0) {
  return sys_days{year{y} / m / d} + hours{hh} + minutes{mm} + seconds{ss};
}

// Answers from a table: path -> attributes; unknown paths fail the query.
class TableProbe final : public FileAttributeProbe {
 public:
  // Keyed by full path. A path missing from the table makes attributes() return nullopt, which the
  // cloud tests expect to give no provider and no warning.
  std::map<path, FileAttributes> table;
  mutable std::atomic<int> queries = 0;  // asked from the pool's threads
  // The descriptor-based queries are stubs: every file gets empty attributes and is never hidden,
  // so only the by-path attributes() below decides what a test sees.
  FileAttributes attributes_at(int, std::string_view, const struct stat&) const override { return {}; }
  bool hidden_or_system_at(int, std::string_view, const struct stat&) const override { return false; }
  std::optional<FileAttributes> attributes(const std::string& p) const override {
    // Counted before the lookup, so misses count as well.
    // AttributesRecordedByTheScanAnswerWithoutAQuery relies on this to expect exactly one query.
    ++queries;
    auto it = table.find(p);
    if (it == table.end()) return std::nullopt;
    return it->second;
  }
};

// Builds a classification with the single reason "Extension". With sensitive detection on, the
// tests treat 0.9 (the default) as sensitive and 0.4 or 0.49 as ordinary, so callers pass a lower
// confidence to keep a file out of the vault.
Classification classified(std::string category, float confidence = 0.9f,
                          std::optional<std::string> subcategory = std::nullopt) {
  Classification c;
  c.category_id = std::move(category);
  c.confidence = confidence;
  c.subcategory = std::move(subcategory);
  c.reasons = {"Extension"};
  return c;
}

// Plans are built in UTC so dates and the archive cut-off read plainly.
class PlanBuilderTest : public ::testing::Test {
 public:
  // Saves TZ before overwriting it, so TearDown can put back the exact earlier value or unset it
  // when there was none. tzset makes the C library reread the variable on both sides.
  void SetUp() override {
    const char* old = getenv("TZ");
    if (old) saved_tz_ = old;
    setenv("TZ", "UTC", 1);
    tzset();
    // Turned off so the probe is never queried unless a test asks for cloud warnings.
    // DestinationTable resets settings_ and has to turn it off again.
    settings_.warn_cloud_files = false;
  }
  void TearDown() override {
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // Adds a file under the first root (or at `file` when it is absolute).
  std::size_t add(const std::string& file, Classification c, std::optional<TimePoint> modified = utc(2025, 1, 10),
                  std::uint64_t size = 100) {
    // Relative names are joined below root_, which is dir_/"src". add() writes nothing to disk, so
    // most destinations are checked for existence in folders that do not exist.
    path p = path(file).is_absolute() ? path(file) : root_ / file;
    ScannedFile f;
    f.path = p;
    f.name = p.filename().string();
    f.size = size;
    f.modified = modified;
    // Files and classifications are parallel vectors. The returned index addresses both, and it
    // equals the item's index in the plan because the plan keeps scan order.
    snapshot_.files.push_back(f);
    snapshot_.classifications.push_back(std::move(c));
    return snapshot_.files.size() - 1;
  }

  Result<OrganizationPlan> build() {
    // Fills in root_ only when the test set no roots. RootChoice calls build_plan itself for its
    // case without roots, because this line would otherwise add one.
    if (snapshot_.roots.empty()) snapshot_.roots = {root_};
    return build_plan(snapshot_, settings_, overrides_, PlanEnvironment{clock_, real_file_system(), probe_});
  }
  OrganizationPlan plan() {
    auto p = build();
    // A failed build is recorded as a test failure with the formatted error, and an empty plan is
    // returned. Callers that index items[0] should first check that the plan is not empty, as
    // DestinationTable does.
    EXPECT_TRUE(p.has_value()) << (p ? "" : format_app_error(p.error()));
    return p ? *p : OrganizationPlan{};
  }

  testing::TempDir dir_;
  path root_ = dir_ / "src";
  AnalysisSnapshot snapshot_;
  AppSettings settings_;
  PlanOverrides overrides_;
  // "Now" for every build is 2025-06-15 12:00:00 UTC. Archive cut-offs count back from it, and
  // created_at prints it.
  FixedClock clock_{utc(2025, 6, 15)};
  TableProbe probe_;
  std::optional<std::string> saved_tz_;
};

TEST_F(PlanBuilderTest, CustomOutputFolderErrors) {
  struct Case {
    const char* name;
    std::vector<path> roots;
    std::optional<std::string> custom;
    const char* error;  // "invalid", "inside" or "" for success
    path output_root = {};
  };
  // Trimming runs before every check: blanks only, including an ideographic space, count as
  // absent, and the path reported is the trimmed text. "/data2/out" lies outside "/data" because
  // whole components are compared, not text prefixes. A parent of the root, "/data" for root
  // "/data/in", is also accepted.
  const std::vector<Case> kCases = {
      {"absent", {"/data"}, std::nullopt, "invalid"},
      {"blanks only", {"/data"}, " \t\u3000", "invalid"},
      {"equal to a root", {"/data"}, "/data", "inside"},
      {"below a root, trimmed first", {"/x", "/data"}, "  /data/out ", "inside"},
      {"root with a trailing slash", {"/data/"}, "/data/out", "inside"},
      {"folder with a trailing slash", {"/data"}, "/data/", "inside"},
      {"doubled separators", {"/data//in"}, "/data/in//out", "inside"},
      {"a sibling sharing a prefix of text", {"/data"}, "/data2/out", "", "/data2/out"},
      {"a parent of the root", {"/data/in"}, " /data ", "", "/data"},
  };
  for (const Case& c : kCases) {
    // Only the snapshot is reset. The output mode and the custom folder are set again on every
    // pass, so no case depends on the one before it.
    snapshot_ = {};
    snapshot_.roots = c.roots;
    add("/data/in/a.txt", classified("documents"));
    settings_.output_mode = OutputMode::kCustom;
    settings_.custom_output_dir = c.custom;
    auto result = build();
    if (std::string(c.error) == "invalid") {
      ASSERT_FALSE(result) << c.name;
      ASSERT_TRUE(result.error().is<errors::InvalidInput>()) << c.name;
      // The same reason text covers an absent value and one that is empty after trimming.
      EXPECT_EQ(result.error().get_if<errors::InvalidInput>()->reason, "No destination folder configured");
    } else if (std::string(c.error) == "inside") {
      ASSERT_FALSE(result) << c.name;
      ASSERT_TRUE(result.error().is<errors::DestinationInsideSource>()) << c.name;
      // The error names the folder as trimmed, for example "/data/out" for "  /data/out ", and not
      // the root it falls in.
      EXPECT_EQ(result.error().get_if<errors::DestinationInsideSource>()->path.string(), std::string(trim(*c.custom)))
          << c.name;
    } else {
      ASSERT_TRUE(result) << c.name;
      // On success output_root is the trimmed folder, and the file goes below it under its
      // category label, for example "/data/Documents/a.txt".
      EXPECT_EQ(result->output_root, c.output_root.string()) << c.name;
      EXPECT_EQ(result->items[0].destination_path, (c.output_root / "Documents" / "a.txt").string()) << c.name;
    }
  }
}

// A folder setting from a settings file written by hand may be any text: a
// relative one would put files below whatever folder the program started in.
TEST_F(PlanBuilderTest, RelativeFolderSettingsAreRefusedNeverUsed) {
  struct Case {
    const char* name;
    bool custom_mode;
    std::optional<std::string> custom;
    std::optional<std::string> vault;
    bool sensitive_file;
    const char* refusal;      // the InvalidInput reason, or nullptr
    const char* destination;  // of the file below the root when planned
  };
  // A refused folder is quoted after trimming, so " . " appears as ".", and a shorthand such as
  // "~" is not expanded. The vault folder is checked only when a sensitive file would go there,
  // and the custom folder only in custom mode. A blank vault folder falls back to Sensitive below
  // the category folder.
  const Case kCases[] = {
      {"a destination below the working folder", true, "out", std::nullopt, false,
       "The destination folder must be an absolute path: out", nullptr},
      {"the working folder itself", true, " . ", std::nullopt, false,
       "The destination folder must be an absolute path: .", nullptr},
      {"the parent of the working folder", true, "..", std::nullopt, false,
       "The destination folder must be an absolute path: ..", nullptr},
      {"a home folder shorthand", true, "~/Sorted", std::nullopt, false,
       "The destination folder must be an absolute path: ~/Sorted", nullptr},
      {"in place, the custom folder is not looked at", false, "out", std::nullopt, false, nullptr,
       "Organized/Documents/tax.pdf"},
      {"a relative vault folder a sensitive file needs", false, std::nullopt, "Vault", true,
       "The sensitive vault folder must be an absolute path: Vault", nullptr},
      {"a relative vault folder nothing needs", false, std::nullopt, "Vault", false, nullptr,
       "Organized/Documents/tax.pdf"},
      {"a blank vault folder means the default one", false, std::nullopt, "  ", true, nullptr,
       "Organized/Documents/Sensitive/tax.pdf"},
      {"an absolute vault folder", false, std::nullopt, "/vault", true, nullptr, "/vault/tax.pdf"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    snapshot_ = {};
    // With detection on, 0.9 makes tax.pdf sensitive and 0.4 keeps it ordinary, so a vault setting
    // matters only in the sensitive cases.
    add("tax.pdf", classified("documents", c.sensitive_file ? 0.9f : 0.4f));
    settings_.output_mode = c.custom_mode ? OutputMode::kCustom : OutputMode::kInPlace;
    settings_.custom_output_dir = c.custom;
    settings_.sensitive_vault_dir = c.vault;
    settings_.sensitive_enabled = true;
    auto result = build();
    if (c.refusal != nullptr) {
      ASSERT_FALSE(result.has_value());
      // A refusal is formatted as "Invalid input: " followed by the reason exactly as the case
      // spells it.
      EXPECT_EQ(format_app_error(result.error()), std::string("Invalid input: ") + c.refusal);
      continue;
    }
    ASSERT_TRUE(result.has_value()) << format_app_error(result.error());
    EXPECT_EQ(result->items[0].is_sensitive, c.sensitive_file);
    // Relative expectations lie below root_, where in-place mode puts the organised folder. The
    // absolute vault case is compared as it stands.
    const path expected = path(c.destination).is_absolute() ? path(c.destination) : root_ / c.destination;
    EXPECT_EQ(result->items[0].destination_path, expected.string());
  }
}

// The output folder is compared with the roots where both really lead: a
// folder below a link into a root is inside that root, also before it
// exists, and so is a root reached through a link.
TEST_F(PlanBuilderTest, AnOutputThatLeadsIntoARootIsInsideIt) {
  // The links are made under dir_: tree-link points to tree, sub-link to tree/sub and beside-link
  // to a sibling folder. Each custom folder below is therefore resolved through the part of its
  // path that exists.
  const path tree = dir_ / "tree";
  std::filesystem::create_directories(tree / "sub");
  std::filesystem::create_directories(dir_ / "beside");
  std::filesystem::create_directory_symlink(tree, dir_ / "tree-link");
  std::filesystem::create_directory_symlink(tree / "sub", dir_ / "sub-link");
  std::filesystem::create_directory_symlink(dir_ / "beside", dir_ / "beside-link");
  struct Case {
    const char* name;
    path root;
    path custom;
    bool inside;
  };
  // Tracing one case: for sub-link/../Sorted, sub-link resolves to tree/sub and ".." then leads to
  // tree, which gives tree/Sorted, inside the root. For nowhere/Sorted no part of the path exists
  // to follow, so it is compared as written and lies outside tree.
  const Case kCases[] = {
      {"a folder to be made below a link to the root", tree, dir_ / "tree-link/Sorted", true},
      {"the link to the root itself", tree, dir_ / "tree-link", true},
      {"deeper, through a missing folder", tree, dir_ / "tree-link/a/b/Sorted", true},
      {"the root given through the link, the output by its own path", dir_ / "tree-link", tree / "Sorted", true},
      {"a parent step after a link leads where the link points", tree, dir_ / "sub-link/../Sorted", true},
      {"a folder beside the root", tree, dir_ / "beside/Sorted", false},
      {"a folder below a link that leads beside the root", tree, dir_ / "beside-link/Sorted", false},
      {"a folder that does not exist at all", tree, dir_ / "nowhere/Sorted", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    snapshot_ = {};
    snapshot_.roots = {c.root};
    add((c.root / "a.txt").string(), classified("documents"));
    settings_.output_mode = OutputMode::kCustom;
    settings_.custom_output_dir = c.custom.string();
    auto result = build();
    if (c.inside) {
      ASSERT_FALSE(result.has_value());
      ASSERT_TRUE(result.error().is<errors::DestinationInsideSource>()) << format_app_error(result.error());
      // The path reported is the custom folder as configured, not the place it resolves to.
      EXPECT_EQ(result.error().get_if<errors::DestinationInsideSource>()->path, c.custom) << "the folder as set";
    } else {
      ASSERT_TRUE(result.has_value()) << format_app_error(result.error());
      EXPECT_EQ(result->output_root, c.custom.string()) << "planned under the folder as set";
    }
  }
}

TEST_F(PlanBuilderTest, DestinationTable) {
  struct Case {
    const char* name;
    std::function<void(PlanBuilderTest&)> setup;  // adds file 0 (and others) and changes settings
    std::string destination;                      // of file 0, relative to the root's organised folder
    bool archived = false;
    std::optional<std::string> subcategory = std::nullopt;
  };
  std::string exact_model;  // 85 three-byte characters: 255 bytes
  for (int i = 0; i < 85; ++i) exact_model += "\u7167";
  // The clock stands at 2025-06-15 12:00, so with 10 days the cut-off is 2025-06-05 12:00:00. Only
  // a time strictly before it is archived: 11:59:59 is archived, while 12:00:00 and 12:00:01 are
  // not. The archive path takes the file's year, and year grouping adds that year again below the
  // category.
  const std::vector<Case> kCases = {
      {"category folder", [](PlanBuilderTest& t) { t.add("a/photo.jpg", classified("images")); }, "Images/photo.jpg"},
      {"archive, year and year folder",
       [](PlanBuilderTest& t) {
         t.add("photo.jpg", classified("images"), utc(2019, 7, 1));
         t.settings_.archive_enabled = true;
         t.settings_.date_grouping = DateGrouping::kYear;
       },
       "Archive/2019/Images/2019/photo.jpg", true},
      {"archive name trimmed and sanitised",
       [](PlanBuilderTest& t) {
         t.add("photo.jpg", classified("images"), utc(2019, 7, 1));
         t.settings_.archive_enabled = true;
         t.settings_.archive_folder_name = "  Old:Stuff ";
       },
       "Old_Stuff/2019/Images/photo.jpg", true},
      {"blank archive name",
       [](PlanBuilderTest& t) {
         t.add("photo.jpg", classified("images"), utc(2019, 7, 1));
         t.settings_.archive_enabled = true;
         t.settings_.archive_folder_name = "  ";
       },
       "Archive/2019/Images/photo.jpg", true},
      {"one second younger than the cut-off is not archived",
       [](PlanBuilderTest& t) {
         t.add("a.txt", classified("documents"), utc(2025, 6, 5, 12, 0, 1));
         t.settings_.archive_enabled = true;
         t.settings_.archive_older_than_days = 10;
       },
       "Documents/a.txt"},
      {"exactly at the cut-off is not archived",
       [](PlanBuilderTest& t) {
         t.add("a.txt", classified("documents"), utc(2025, 6, 5, 12, 0, 0));
         t.settings_.archive_enabled = true;
         t.settings_.archive_older_than_days = 10;
       },
       "Documents/a.txt"},
      {"one second older than the cut-off is archived",
       [](PlanBuilderTest& t) {
         t.add("a.txt", classified("documents"), utc(2025, 6, 5, 11, 59, 59));
         t.settings_.archive_enabled = true;
         t.settings_.archive_older_than_days = 10;
       },
       "Archive/2025/Documents/a.txt", true},
      {"the largest day count neither overflows nor archives",
       [](PlanBuilderTest& t) {
         t.add("a.txt", classified("documents"), utc(1970, 1, 1));
         t.settings_.archive_enabled = true;
         // 4294967295 days reaches far past 1970, so even a 1970 file is not archived, and the
         // cut-off must not overflow into a date that would archive it.
         t.settings_.archive_older_than_days = 4294967295u;
       },
       "Documents/a.txt"},
      {"0 days turns archiving off",
       [](PlanBuilderTest& t) {
         t.add("a.txt", classified("documents"), utc(1999, 1, 1));
         t.settings_.archive_enabled = true;
         t.settings_.archive_older_than_days = 0;
       },
       "Documents/a.txt"},
      {"no date: no archive, no date folder",
       [](PlanBuilderTest& t) {
         t.add("a.txt", classified("documents"), std::nullopt);
         t.settings_.archive_enabled = true;
         t.settings_.date_grouping = DateGrouping::kYearMonth;
       },
       "Documents/a.txt"},
      {"year and month",
       [](PlanBuilderTest& t) {
         t.add("a.txt", classified("documents"), utc(2024, 3, 9));
         t.settings_.date_grouping = DateGrouping::kYearMonth;
       },
       "Documents/2024-03/a.txt"},
      {"capture time wins when EXIF dates are on",
       [](PlanBuilderTest& t) {
         t.add("p.jpg", classified("images"), utc(2024, 3, 9));
         // capture_times is indexed like files. 2018-12-31 23:00 as local time stays in 2018-12
         // because the zone is UTC, while the modification time would give 2024-03.
         t.snapshot_.capture_times = {local_days{year{2018} / 12 / 31} + hours{23}};
         t.settings_.date_grouping = DateGrouping::kYearMonth;
       },
       "Images/2018-12/p.jpg"},
      {"modification time when EXIF dates are off",
       [](PlanBuilderTest& t) {
         t.add("p.jpg", classified("images"), utc(2024, 3, 9));
         t.snapshot_.capture_times = {local_days{year{2018} / 12 / 31}};
         t.settings_.date_grouping = DateGrouping::kYear;
         t.settings_.use_exif_dates = false;
       },
       "Images/2024/p.jpg"},
      {"subcategory reaching the minimum",
       [](PlanBuilderTest& t) {
         for (const char* n : {"a.mp3", "b.mp3", "c.mp3"}) t.add(n, classified("audio", 0.9f, "Rock"));
         // Three files share "Rock" and the minimum is 3, so each one gets the folder. In the next
         // case, with only two files, they stay directly in Audio.
         t.settings_.min_files_per_folder = 3;
       },
       "Audio/Rock/a.mp3", false, "Rock"},
      {"subcategory below the minimum",
       [](PlanBuilderTest& t) {
         for (const char* n : {"a.mp3", "b.mp3"}) t.add(n, classified("audio", 0.9f, "Rock"));
         t.settings_.min_files_per_folder = 3;
       },
       "Audio/a.mp3"},
      {"minimum 0 counts as 1",
       [](PlanBuilderTest& t) {
         // A minimum of 0 is treated as 1, so a single file gets its folder. The slash in
         // "Rock/Pop" becomes "_" so that it stays one folder name.
         t.add("a.mp3", classified("audio", 0.9f, "Rock/Pop"));
         t.settings_.min_files_per_folder = 0;
       },
       "Audio/Rock_Pop/a.mp3", false, "Rock/Pop"},
      {"main categories only: a subcategory the classification carries makes no folder",
       [](PlanBuilderTest& t) {
         t.add("p.jpg", classified("images", 0.9f, "Canon EOS"));
         t.settings_.use_subcategories = false;
       },
       "Images/p.jpg"},
      {"overridden files neither get nor count toward a subcategory",
       [](PlanBuilderTest& t) {
         for (const char* n : {"a.mp3", "b.mp3"}) t.add(n, classified("audio", 0.9f, "Rock"));
         t.settings_.min_files_per_folder = 2;
         // File 0 is overridden to the category it already had. It still loses its subcategory and
         // stops counting, which leaves one "Rock" file against a minimum of 2, so file 0 goes
         // straight to Audio.
         t.overrides_.category_overrides[0] = "audio";
       },
       "Audio/a.mp3"},
      {"duplicate folder",
       [](PlanBuilderTest& t) {
         t.add("b.txt", classified("documents"));
         // The key is the duplicate and the value is the file it duplicates. a.txt is not in the
         // snapshot, yet b.txt still goes to a Duplicates folder.
         t.snapshot_.duplicates[t.root_ / "b.txt"] = t.root_ / "a.txt";
       },
       "Documents/Duplicates/b.txt"},
      {"sensitive without a vault",
       [](PlanBuilderTest& t) {
         // At 0.5 the pdf counts as sensitive, while the next case at 0.49 does not. The year
         // folder, from the default 2025-01-10 time, sits above Sensitive.
         t.add("tax.pdf", classified("pdf", 0.5f));
         t.settings_.sensitive_enabled = true;
         t.settings_.date_grouping = DateGrouping::kYear;
       },
       "PDF/2025/Sensitive/tax.pdf"},
      {"low confidence is not sensitive",
       [](PlanBuilderTest& t) {
         t.add("tax.pdf", classified("pdf", 0.49f));
         t.settings_.sensitive_enabled = true;
       },
       "PDF/tax.pdf"},
      {"an unknown category id is Other", [](PlanBuilderTest& t) { t.add("x.bin", classified("nonsense")); },
       "Other/x.bin"},
      {"an over-long camera model is cut to one folder name",
       [](PlanBuilderTest& t) {
         // 300 bytes are cut to 255, the length of one folder name.
         t.add("p.jpg", classified("images", 0.9f, std::string(300, 'C')));
         t.settings_.min_files_per_folder = 1;
       },
       "Images/" + std::string(255, 'C') + "/p.jpg", false, std::string(300, 'C')},
      {"an over-long artist is cut between characters",
       [](PlanBuilderTest& t) {
         // The leading character takes two bytes, so it and 253 'e' make 255 bytes. The cut falls
         // between characters, never inside one.
         t.add("a.mp3", classified("audio", 0.9f, "\u00c9" + std::string(300, 'e')));
         t.settings_.min_files_per_folder = 1;
       },
       "Audio/\u00c9" + std::string(253, 'e') + "/a.mp3", false, "\u00c9" + std::string(300, 'e')},
      {"a subcategory of exactly 255 bytes is kept",
       [exact_model](PlanBuilderTest& t) {
         t.add("p.jpg", classified("images", 0.9f, exact_model));
         t.settings_.min_files_per_folder = 1;
       },
       "Images/" + exact_model + "/p.jpg", false, exact_model},
      {"an over-long archive folder name",
       [](PlanBuilderTest& t) {
         t.add("photo.jpg", classified("images"), utc(2019, 7, 1));
         t.settings_.archive_enabled = true;
         // A 256-byte archive name is cut to 255 bytes, as subcategories are.
         t.settings_.archive_folder_name = std::string(256, 'A');
       },
       std::string(255, 'A') + "/2019/Images/photo.jpg", true},
  };
  for (const Case& c : kCases) {
    snapshot_ = {};
    // Settings return to their defaults on each case. That also undoes SetUp's warn_cloud_files,
    // so it is turned off again.
    settings_ = {};
    settings_.warn_cloud_files = false;
    overrides_ = {};
    c.setup(*this);
    const OrganizationPlan p = plan();
    ASSERT_FALSE(p.items.empty()) << c.name;
    const PlanItem& item = p.items[0];
    // relative_destination is the part below the chosen root's organised folder, which is named
    // "Organized" with default settings.
    EXPECT_EQ(item.destination_path, (root_ / "Organized" / c.destination).string()) << c.name;
    EXPECT_EQ(item.relative_destination, c.destination) << c.name;
    EXPECT_EQ(item.is_archived, c.archived) << c.name;
    EXPECT_EQ(p.summary.archived_items, c.archived ? 1u : 0u) << c.name;
    EXPECT_EQ(item.subcategory, c.subcategory) << c.name;
  }
}

TEST_F(PlanBuilderTest, AnOverLongOrganizedFolderNameIsCutToOneName) {
  // The slash turns into "_" and the name is cut to 255 bytes: 7 for "Sorted_" plus 248 's'.
  settings_.organized_root_name = "Sorted/" + std::string(300, 's');
  add("a.txt", classified("documents"));
  const OrganizationPlan p = plan();
  const std::string folder = "Sorted_" + std::string(248, 's');
  EXPECT_EQ(p.output_root, (root_ / folder).string());
  EXPECT_EQ(p.items[0].destination_path, (root_ / folder / "Documents/a.txt").string());
}

TEST_F(PlanBuilderTest, VaultFolderReplacesTheWholeDestination) {
  add("tax.pdf", classified("pdf", 0.9f));
  settings_.sensitive_enabled = true;
  // The trailing slash does not double in the result, and relative_destination carries the same
  // absolute path, because the vault lies outside the organised folder.
  settings_.sensitive_vault_dir = "/vault/";
  const PlanItem item = plan().items[0];
  EXPECT_TRUE(item.is_sensitive);
  EXPECT_EQ(item.destination_path, "/vault/tax.pdf");
  EXPECT_EQ(item.relative_destination, "/vault/tax.pdf");
  // With the fixture's settings this sensitive file is given no ".vault" name.
  EXPECT_EQ(item.renamed_file_name, std::nullopt);
}

TEST_F(PlanBuilderTest, VaultNameOnlyForFilesThatWillBeEncrypted) {
  struct Case {
    const char* name;
    bool classifier_flag;
    bool sensitive_enabled;
    bool encrypt;
    const char* file_name;
    std::optional<std::string> renamed;
  };
  // The classifier's flag alone makes an item sensitive even with detection off. Only a detected
  // file with encryption on gets ".vault" appended and recorded as its renamed name. settings_
  // carries over between cases, but each case sets both fields it reads.
  const Case kCases[] = {
      {"detected and encrypted", false, true, true, "tax.pdf.vault", "tax.pdf.vault"},
      {"flagged by the classifier, detection off", true, false, true, "tax.pdf", std::nullopt},
      {"detected, encryption off", false, true, false, "tax.pdf", std::nullopt},
  };
  for (const Case& c : kCases) {
    snapshot_ = {};
    Classification cls = classified("pdf");
    cls.is_sensitive = c.classifier_flag;
    add("tax.pdf", cls);
    settings_.sensitive_enabled = c.sensitive_enabled;
    settings_.encrypt_sensitive_files = c.encrypt;
    const PlanItem item = plan().items[0];
    EXPECT_TRUE(item.is_sensitive) << c.name;
    EXPECT_EQ(path(item.destination_path).filename(), c.file_name) << c.name;
    EXPECT_EQ(item.renamed_file_name, c.renamed) << c.name;
  }
}

TEST_F(PlanBuilderTest, RootChoice) {
  struct Case {
    const char* name;
    std::vector<path> roots;
    path file;
    path base;
  };
  // The longest containing root wins by its length as written. "/A//B" and "/A/B/" both have five
  // characters, so the later one wins and its spelling forms the base. "/A/BC" is not below
  // "/A/B". A file below no root goes under the first root, and with no roots at all under
  // "./Organized".
  const std::vector<Case> kCases = {
      {"the longest containing root", {"/A", "/A/B"}, "/A/B/f.txt", "/A/B/Organized"},
      {"order does not matter for length", {"/A/B", "/A"}, "/A/B/f.txt", "/A/B/Organized"},
      {"equal lengths: the later root wins", {"/A//B", "/A/B/"}, "/A/B/f.txt", "/A/B/Organized"},
      {"equal lengths, reversed", {"/A/B/", "/A//B"}, "/A/B/f.txt", "/A//B/Organized"},
      {"a root that only shares text", {"/A", "/A/B"}, "/A/BC/f.txt", "/A/Organized"},
      {"no containing root: the first", {"/X", "/Y"}, "/Z/f.txt", "/X/Organized"},
      {"no roots at all", {}, "/Z/f.txt", "./Organized"},
  };
  for (const Case& c : kCases) {
    snapshot_ = {};
    add(c.file.string(), classified("documents"));
    snapshot_.roots = c.roots;
    // Called directly so that build() does not add root_ to the case without roots.
    const OrganizationPlan p =
        build_plan(snapshot_, settings_, overrides_, PlanEnvironment{clock_, real_file_system(), probe_}).value();
    EXPECT_EQ(p.items[0].destination_path, (c.base / "Documents" / "f.txt").string()) << c.name;
    EXPECT_EQ(p.items[0].relative_destination, "Documents/f.txt") << c.name;
  }
}

// The duplicate goes to a Duplicates folder under both policies, and only kExcludeAll leaves it
// out. The file it duplicates stays included, and the summary counts one duplicate either way.
TEST_F(PlanBuilderTest, DuplicatesUnderEachPolicy) {
  add("a.txt", classified("documents"));
  add("b/a.txt", classified("documents"));
  snapshot_.duplicates[root_ / "b/a.txt"] = root_ / "a.txt";
  for (DuplicatePolicy policy : {DuplicatePolicy::kKeepFirst, DuplicatePolicy::kExcludeAll}) {
    settings_.duplicate_policy = policy;
    const OrganizationPlan p = plan();
    const PlanItem& dup = p.items[1];
    EXPECT_EQ(dup.destination_path, (root_ / "Organized/Documents/Duplicates/a.txt").string());
    EXPECT_EQ(dup.duplicate_of, (root_ / "a.txt").string());
    EXPECT_EQ(dup.included, policy != DuplicatePolicy::kExcludeAll);
    EXPECT_EQ(p.summary.duplicates, 1u);
    EXPECT_TRUE(p.items[0].included);
  }
}

TEST_F(PlanBuilderTest, NamesAndCollisionsThroughTheBuild) {
  // Names clash regardless of letter case, and numbering continues across spellings: a.txt, then a
  // (2).txt, then A (3).TXT, which keeps its own case.
  add("x/a.txt", classified("documents"));
  add("y/a.txt", classified("documents"));
  add("z/A.TXT", classified("documents"));
  add("w/a.txt", classified("documents"));
  overrides_.excluded_indices = {3, 99};  // 99 matches nothing
  const OrganizationPlan p = plan();
  const path folder = root_ / "Organized/Documents";
  EXPECT_EQ(p.items[0].destination_path, (folder / "a.txt").string());
  EXPECT_EQ(p.items[1].destination_path, (folder / "a (2).txt").string());
  EXPECT_EQ(p.items[1].warning, "Renamed to \"a (2).txt\" due to a conflict");
  // A number given for a clash is not a template rename, so renamed_file_name stays empty and only
  // the warning records it.
  EXPECT_EQ(p.items[1].renamed_file_name, std::nullopt);
  EXPECT_EQ(p.items[2].destination_path, (folder / "A (3).TXT").string());
  // An excluded item is left alone: no numbering, no warning.
  EXPECT_FALSE(p.items[3].included);
  EXPECT_EQ(p.items[3].destination_path, (folder / "a.txt").string());
  EXPECT_EQ(p.items[3].warning, std::nullopt);
  // Three of the four files are included. The stray index 99 changes nothing.
  EXPECT_EQ(p.summary.included_items, 3u);
}

// A name the registry numbers is settled after the item was made: its
// relative destination is made again below its own root, and its format
// warning still follows the registry's.
TEST_F(PlanBuilderTest, ANumberedItemKeepsItsRootAndItsFormatWarning) {
  const path second = dir_ / "second";
  // The second root only needs to exist as a path. Items below it are placed under
  // second/Organized.
  snapshot_.roots = {root_, second};
  add((second / "a/a.txt").string(), classified("documents"));
  const std::size_t numbered = add((second / "b/a.txt").string(), classified("documents"));
  snapshot_.classifications[numbered].extension_mismatch = "png";
  // The second file under the second root is numbered during the settling pass, yet its relative
  // destination is still measured from second/Organized. Its format note follows the conflict note
  // after " · ".
  const PlanItem item = plan().items[numbered];
  EXPECT_EQ(item.destination_path, (second / "Organized/Documents/a (2).txt").string());
  EXPECT_EQ(item.relative_destination, "Documents/a (2).txt");
  EXPECT_EQ(item.warning, "Renamed to \"a (2).txt\" due to a conflict · The actual file format is .png");
}

// A file never takes the name of a folder the plan creates, nor of a folder
// above one, whichever item comes first and in whatever letter case: the
// file yields as in any other clash, so every item can reach its place.
TEST_F(PlanBuilderTest, AFileNeverTakesTheNameOfAPlannedFolder) {
  struct Case {
    const char* name;
    bool file_first;
    const char* file;   // lands in Other/ itself
    bool dated_folder;  // the subcategory's file lies one year folder further down
    ConflictPolicy policy;
    const char* file_destination;  // relative to the organised folder
    std::optional<std::string> warning;
    bool file_included;
  };
  // Other/BUGS is a folder the plan makes for the subcategory file, because the minimum is 1. The
  // file named BUGS therefore takes number 2 in either order and either case. In the dated case
  // the folder is Other/BUGS/2025, from the default 2025-01-10 time, and BUGS still clashes with
  // the folder above. Skip leaves the file out, and overwrite numbers it anyway, since a folder is
  // never replaced.
  const Case kCases[] = {
      {"file first", true, "BUGS", false, ConflictPolicy::kRename, "Other/BUGS (2)",
       "Renamed to \"BUGS (2)\" due to a conflict", true},
      {"folder first", false, "BUGS", false, ConflictPolicy::kRename, "Other/BUGS (2)",
       "Renamed to \"BUGS (2)\" due to a conflict", true},
      {"other letter case", true, "bugs", false, ConflictPolicy::kRename, "Other/bugs (2)",
       "Renamed to \"bugs (2)\" due to a conflict", true},
      {"a folder above the planned one", true, "BUGS", true, ConflictPolicy::kRename, "Other/BUGS (2)",
       "Renamed to \"BUGS (2)\" due to a conflict", true},
      {"skip", true, "BUGS", false, ConflictPolicy::kSkip, "Other/BUGS", "A file with the same name already exists",
       false},
      {"overwrite never replaces a folder", false, "BUGS", false, ConflictPolicy::kOverwrite, "Other/BUGS (2)",
       "Renamed to \"BUGS (2)\" due to a conflict", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    snapshot_ = AnalysisSnapshot{};
    settings_.conflict_policy = c.policy;
    // With a minimum of 1, the single "BUGS" file is enough to give the subcategory its folder.
    settings_.min_files_per_folder = 1;
    settings_.date_grouping = c.dated_folder ? DateGrouping::kYear : DateGrouping::kNone;
    const auto add_file = [&] {
      // Without a date, so that only the subcategory's file gets a year folder.
      return add(c.file, classified("other"), std::nullopt);
    };
    const auto add_in_folder = [&] { return add("a/README.Bugs", classified("other", 0.9f, "BUGS")); };
    std::size_t file = 0, in_folder = 0;
    if (c.file_first) {
      file = add_file();
      in_folder = add_in_folder();
    } else {
      in_folder = add_in_folder();
      file = add_file();
    }
    const OrganizationPlan p = plan();
    const path organized = root_ / "Organized";
    EXPECT_EQ(p.items[in_folder].destination_path,
              (organized / (c.dated_folder ? "Other/BUGS/2025/README.Bugs" : "Other/BUGS/README.Bugs")).string());
    EXPECT_TRUE(p.items[in_folder].included);
    EXPECT_EQ(p.items[in_folder].warning, std::nullopt);
    EXPECT_EQ(p.items[file].destination_path, (organized / c.file_destination).string());
    EXPECT_EQ(p.items[file].warning, c.warning);
    EXPECT_EQ(p.items[file].included, c.file_included);
  }
}

// Counts the files opened, to show which collisions read content.
class OpenCounter final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  // Counts every open routed through the file system and then forwards it unchanged, so a test can
  // see whether comparing content read any file.
  OsResult<UniqueFd> open(const std::filesystem::path& p, int flags, mode_t mode = 0) override {
    ++opened;
    return ForwardingFileSystem::open(p, flags, mode);
  }
  std::atomic<int> opened = 0;
};

// A file whose twin, byte for byte, already stands at its destination (an
// earlier copy put it there) is organized: it is left out with a note under
// every policy, never numbered. Other content at that name keeps the
// policy's answer, and only a name and size that both match lead to
// reading the files.
TEST_F(PlanBuilderTest, AnIdenticalTwinAtTheDestinationLeavesTheFileOut) {
  struct Case {
    const char* name;
    const char* standing;  // the content at the destination, or null for a link to a twin
    ConflictPolicy policy;
    bool included;
    const char* destination;  // below Organized/Documents
    std::optional<std::string> warning;
    int files_opened;
  };
  const std::string note(kIdenticalAtDestination);
  // Two opens mean the source and the standing file were both read and compared. A standing file
  // whose size differs from the 11 bytes of "photo bytes" is settled without reading. So is a link
  // at the destination, which is treated as other content even though it points to a twin.
  const Case kCases[] = {
      {"twin, rename", "photo bytes", ConflictPolicy::kRename, false, "a.txt", note, 2},
      {"twin, skip", "photo bytes", ConflictPolicy::kSkip, false, "a.txt", note, 2},
      {"twin, overwrite", "photo bytes", ConflictPolicy::kOverwrite, false, "a.txt", note, 2},
      {"same size, other bytes, rename", "photo bytez", ConflictPolicy::kRename, true, "a (2).txt",
       "Renamed to \"a (2).txt\" due to a conflict", 2},
      {"same size, other bytes, skip", "photo bytez", ConflictPolicy::kSkip, false, "a.txt",
       "A file with the same name already exists", 2},
      {"same size, other bytes, overwrite", "photo bytez", ConflictPolicy::kOverwrite, true, "a.txt",
       "Will replace an existing file", 2},
      {"a longer twin, rename", "photo bytes and more", ConflictPolicy::kRename, true, "a (2).txt",
       "Renamed to \"a (2).txt\" due to a conflict", 0},
      {"a shorter one, skip", "photo", ConflictPolicy::kSkip, false, "a.txt",
       "A file with the same name already exists", 0},
      {"a link to a twin, rename", nullptr, ConflictPolicy::kRename, true, "a (2).txt",
       "Renamed to \"a (2).txt\" due to a conflict", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const path source = dir.write("in/a.txt", "photo bytes");
    const path folder = dir / "in/Organized/Documents";
    if (c.standing != nullptr) {
      dir.write("in/Organized/Documents/a.txt", c.standing);
    } else {
      const path elsewhere = dir.write("twin.txt", "photo bytes");
      std::filesystem::create_directories(folder);
      std::filesystem::create_symlink(elsewhere, folder / "a.txt");
    }
    snapshot_ = AnalysisSnapshot{};
    snapshot_.roots = {dir / "in"};
    // The recorded size must equal the content length, 11, for the size check against the standing
    // file to match.
    add(source.string(), classified("documents"), utc(2025, 1, 10), std::string_view("photo bytes").size());
    settings_.conflict_policy = c.policy;
    // Wraps the real file system, so the files are really read and only the opens are counted.
    OpenCounter fs(real_file_system());
    auto built = build_plan(snapshot_, settings_, overrides_, PlanEnvironment{clock_, fs, probe_});
    ASSERT_TRUE(built.has_value());
    const PlanItem& item = built->items[0];
    EXPECT_EQ(item.included, c.included);
    EXPECT_EQ(item.destination_path, (folder / c.destination).string());
    EXPECT_EQ(item.warning, c.warning);
    EXPECT_EQ(fs.opened.load(), c.files_opened);
  }
}

// Two arrivals of one content in one look: the first is left out as the
// twin on disk, and so is the second, which the plan did not number either.
TEST_F(PlanBuilderTest, TwoArrivalsOfATwinOnDiskAreBothLeftOut) {
  const path first = dir_.write("src/x/a.txt", "same");
  const path second = dir_.write("src/y/a.txt", "same");
  // The third file has the same 4-byte size as the standing one, so it is read and found to
  // differ. Neither left-out twin claims a number, which is why the third becomes a (2).txt.
  const path third = dir_.write("src/z/a.txt", "new!");
  dir_.write("src/Organized/Documents/a.txt", "same");
  add(first.string(), classified("documents"), utc(2025, 1, 10), 4);
  add(second.string(), classified("documents"), utc(2025, 1, 10), 4);
  add(third.string(), classified("documents"), utc(2025, 1, 10), 4);
  const OrganizationPlan p = plan();
  const std::string note(kIdenticalAtDestination);
  EXPECT_FALSE(p.items[0].included);
  EXPECT_EQ(p.items[0].warning, note);
  EXPECT_FALSE(p.items[1].included);
  EXPECT_EQ(p.items[1].warning, note);
  EXPECT_TRUE(p.items[2].included);
  EXPECT_EQ(p.items[2].destination_path, (root_ / "Organized/Documents/a (2).txt").string());
}

TEST_F(PlanBuilderTest, FileAlreadyInItsFolderIsExcluded) {
  // "organized/documents" names the planned folder in another letter case, and the item counts as
  // already in place. It is left out, yet it still gets its template name and its cloud flag.
  add("organized/documents/a.txt", classified("documents"));
  add("b.txt", classified("documents"));
  settings_.rename_enabled = true;
  settings_.rename_template = "new-{original}";
  probe_.table[root_ / "organized/documents/a.txt"] = FileAttributes{.cloud_placeholder = true};
  settings_.warn_cloud_files = true;
  const OrganizationPlan p = plan();
  EXPECT_FALSE(p.items[0].included);
  EXPECT_EQ(p.items[0].warning, "Already in the correct location");
  EXPECT_TRUE(p.items[0].is_cloud_placeholder);
  EXPECT_EQ(p.items[0].renamed_file_name, "new-a.txt");
  EXPECT_TRUE(p.items[1].included);
  // Only item 0 carries a warning. Its placeholder flag adds no cloud note beside the in-place
  // note.
  EXPECT_EQ(p.summary.warnings, 1u);
}

TEST_F(PlanBuilderTest, CloudFlagsAndWarnings) {
  settings_.warn_cloud_files = true;
  const std::size_t one = add("OneDrive/a.txt", classified("documents"));
  const std::size_t google = add("My Google Drive/b.png", classified("documents"));
  snapshot_.classifications[google].extension_mismatch = "png";
  const std::size_t plain = add("c/c.txt", classified("documents"));
  const std::size_t link = add("d.txt", classified("documents"));
  const std::size_t unknown = add("e.txt", classified("documents"));
  probe_.table[root_ / "OneDrive/a.txt"] = FileAttributes{.cloud_placeholder = true};
  probe_.table[root_ / "My Google Drive/b.png"] = FileAttributes{.cloud_placeholder = true};
  probe_.table[root_ / "c/c.txt"] = FileAttributes{};
  probe_.table[root_ / "d.txt"] = FileAttributes{.reparse_point = true};
  // The provider name follows a folder in the file's path. A reparse point gets a provider label
  // but neither a placeholder flag nor a warning, and a path the probe cannot answer gets nothing.
  // The warnings total counts items, so the item with two joined notes counts once.
  const OrganizationPlan p = plan();
  EXPECT_EQ(p.items[one].cloud_provider, "OneDrive");
  EXPECT_EQ(p.items[one].warning, "Cloud-only file (OneDrive)");
  EXPECT_TRUE(p.items[google].is_cloud_placeholder);
  EXPECT_EQ(p.items[google].warning, "Cloud-only file (Google Drive) · The actual file format is .png");
  EXPECT_FALSE(p.items[plain].is_cloud_placeholder);
  EXPECT_EQ(p.items[plain].cloud_provider, std::nullopt);
  EXPECT_EQ(p.items[plain].warning, std::nullopt);
  EXPECT_FALSE(p.items[link].is_cloud_placeholder);
  EXPECT_EQ(p.items[link].cloud_provider, "Reparse point");
  EXPECT_EQ(p.items[link].warning, std::nullopt);
  EXPECT_EQ(p.items[unknown].cloud_provider, std::nullopt);
  EXPECT_EQ(p.summary.cloud_warnings, 2u);
  EXPECT_EQ(p.summary.warnings, 2u);

  settings_.warn_cloud_files = false;
  // Resetting the counter lets the second build show that, with warnings off, not one query is
  // made.
  probe_.queries = 0;
  EXPECT_EQ(plan().summary.cloud_warnings, 0u);
  EXPECT_EQ(probe_.queries.load(), 0);
}

TEST_F(PlanBuilderTest, AttributesRecordedByTheScanAnswerWithoutAQuery) {
  settings_.warn_cloud_files = true;
  const std::size_t placeholder = add("Dropbox/a.txt", classified("documents"));
  const std::size_t link = add("b.txt", classified("documents"));
  const std::size_t unrecorded = add("c.txt", classified("documents"));
  // The scan's recorded attributes take precedence: the probe would call both files plain, yet the
  // placeholder and the reparse point are still reported.
  snapshot_.files[placeholder].attributes = FileAttributes{.cloud_placeholder = true};
  snapshot_.files[link].attributes = FileAttributes{.reparse_point = true};
  probe_.table[root_ / "c.txt"] = FileAttributes{.cloud_placeholder = true};
  // The probe would call the first two plain files.
  probe_.table[root_ / "Dropbox/a.txt"] = FileAttributes{};
  probe_.table[root_ / "b.txt"] = FileAttributes{};
  probe_.queries = 0;
  const OrganizationPlan p = plan();
  EXPECT_EQ(probe_.queries.load(), 1);  // only the file without recorded attributes
  EXPECT_EQ(p.items[placeholder].warning, "Cloud-only file (Dropbox)");
  EXPECT_TRUE(p.items[placeholder].is_cloud_placeholder);
  EXPECT_EQ(p.items[link].cloud_provider, "Reparse point");
  EXPECT_FALSE(p.items[link].is_cloud_placeholder);
  EXPECT_TRUE(p.items[unrecorded].is_cloud_placeholder);
}

// Items are prepared on the task pool and names settled in one pass in
// item order: on a generated tree full of collisions (across folders, in
// other letter cases, with files already on disk, duplicates, exclusions,
// overrides and files already in place) the plan equals the one built on a
// single thread, item for item, under every conflict policy.
TEST_F(PlanBuilderTest, ThePoolBuildsTheSamePlanAsOneThread) {
  // A fixed seed gives the same generated tree on every run, and both builds in each round read
  // that same snapshot.
  std::mt19937 random(7);
  const char* const stems[] = {"report", "Report", "REPORT", "photo", "notes", "Ärger", "ärger"};
  const char* const extensions[] = {".txt", ".TXT", ".jpg", ".pdf"};
  const std::vector<std::pair<const char*, std::optional<std::string>>> kinds = {
      {"documents", std::nullopt}, {"documents", "Invoices"}, {"images", std::nullopt}, {"pdf", "Taxes"}};
  constexpr std::size_t kFiles = 6000;
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::string name = std::string(stems[random() % std::size(stems)]) +
                             (random() % 3 == 0 ? " " + std::to_string(random() % 5) : "") +
                             extensions[random() % std::size(extensions)];
    // A few files already lie in their folder of the organised tree.
    const std::string folder = random() % 50 == 0 ? "Organized/Documents/2024" : "in/" + std::to_string(random() % 30);
    const auto& [category, subcategory] = kinds[random() % kinds.size()];
    // Confidences run from 0.00 to 0.99, so sensitive and ordinary items are mixed within each
    // category.
    const float confidence = static_cast<float>(random() % 100) / 100.0f;
    const std::size_t index = add(folder + "/" + name, classified(category, confidence, subcategory),
                                  utc(2023 + static_cast<int>(random() % 2), 3, 1), 10 + random() % 1000);
    if (random() % 40 == 0) overrides_.excluded_indices.insert(index);
    if (random() % 60 == 0) overrides_.category_overrides[index] = "images";
  }
  for (std::size_t i = 1; i < kFiles; i += 17)
    snapshot_.duplicates[snapshot_.files[i].path] = snapshot_.files[i - 1].path;
  for (const char* taken : {"Organized/Documents/2024/report.txt", "Organized/Documents/2024/report (2).txt",
                            "Organized/Documents/2023/notes.txt", "Organized/Images/2024/photo.jpg"}) {
    // Files written into the organised tree beforehand, including "report (2).txt", so numbering
    // has to step past names already taken on disk.
    dir_.write(std::string("src/") + taken, "x");
  }
  settings_.date_grouping = DateGrouping::kYear;
  settings_.min_files_per_folder = 200;  // some subcategories get their folder, some do not

  for (const ConflictPolicy policy : {ConflictPolicy::kRename, ConflictPolicy::kSkip, ConflictPolicy::kOverwrite}) {
    settings_.conflict_policy = policy;
    OrganizationPlan serial;
    // An arena of one thread makes every task run serially. The arena of four lets the pool spread
    // item preparation across threads.
    tbb::task_arena(1).execute([&] { serial = plan(); });
    OrganizationPlan pooled;
    tbb::task_arena(4).execute([&] { pooled = plan(); });
    ASSERT_EQ(pooled.items.size(), kFiles);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < kFiles; ++i) {
      // Every difference is counted, but only the first three are reported, to keep the output
      // short.
      if (pooled.items[i] != serial.items[i] && ++differing <= 3) {
        ADD_FAILURE() << enum_name(policy) << " item " << i << ": " << pooled.items[i].destination_path << " vs "
                      << serial.items[i].destination_path;
      }
    }
    EXPECT_EQ(differing, 0u) << enum_name(policy);
    EXPECT_EQ(pooled.summary, serial.summary) << enum_name(policy);
    // The tree does collide: numbered names, skips or replacements appear.
    EXPECT_GT(pooled.summary.warnings, 100u) << enum_name(policy);
  }
}

TEST_F(PlanBuilderTest, ACloudPlaceholderKeepsItsWarningWhenNumbered) {
  settings_.warn_cloud_files = true;
  add("a.txt", classified("documents"));
  add("Dropbox/a.txt", classified("documents"));
  probe_.table[root_ / "Dropbox/a.txt"] = FileAttributes{.cloud_placeholder = true};
  const PlanItem item = plan().items[1];
  // The second a.txt is numbered, and its warning is expected to be the cloud note alone, with no
  // conflict note beside it.
  EXPECT_EQ(item.destination_path, (root_ / "Organized/Documents/a (2).txt").string());
  EXPECT_EQ(item.warning, "Cloud-only file (Dropbox)");
}

TEST_F(PlanBuilderTest, CategoryOverride) {
  Classification c = classified("documents", 0.3f, "Invoices");
  c.reasons = {"Keyword invoice"};
  add("scan.jpg", c);
  add("other.txt", classified("documents", 0.854f));
  // The override takes the images category's label, icon and colour, sets confidence to 1.0,
  // replaces the reasons and drops the classifier's subcategory.
  overrides_.category_overrides[0] = "images";
  const OrganizationPlan p = plan();
  const PlanItem& item = p.items[0];
  EXPECT_EQ(item.category_id, "images");
  ASSERT_NE(item.category, nullptr);
  EXPECT_EQ(item.category->label, "Images");
  EXPECT_EQ(item.category->icon, "Image");
  EXPECT_EQ(item.category->color, "#f59e0b");
  EXPECT_EQ(item.confidence, 1.0f);
  EXPECT_EQ(item.reasons.texts(), std::vector<std::string>{"Set manually by the user"});
  EXPECT_EQ(item.subcategory, std::nullopt);
  EXPECT_EQ(item.destination_path, (root_ / "Organized/Images/scan.jpg").string());
  // 0.854 is rounded to two places, 0.85. The reasons are left as the classifier gave them.
  EXPECT_EQ(p.items[1].confidence, 0.85f);
  EXPECT_EQ(p.items[1].reasons.texts(), std::vector<std::string>{"Extension"});
  // Counted by the classifier's confidence, before the override.
  EXPECT_EQ(p.summary.low_confidence, 1u);
}

TEST_F(PlanBuilderTest, ItemFieldsAndPlanHeader) {
  // 1536 bytes is 1.5 × 1024, shown as "1.5 KB". The time prints as day/month/year with minutes,
  // and the seconds are dropped.
  add("docs/report.pdf", classified("pdf"), utc(2024, 3, 5, 14, 7, 59), 1536);
  snapshot_.classifications[0].detected_mime = "application/pdf";
  // A file outside both roots with no date: it goes under the first root, and its modified field
  // stays empty.
  add("/elsewhere/x.txt", classified("documents"), std::nullopt);
  snapshot_.roots = {root_, dir_ / "second"};
  snapshot_.analysis_ms = 42;
  snapshot_.cache_hits = 7;
  settings_.operation = FileOperation::kCopy;
  // Captures the log events emitted during the build so the single INFO event can be checked.
  log::ScopedCapture capture;
  const OrganizationPlan p = plan();

  const PlanItem& item = p.items[0];
  EXPECT_EQ(item.id, "item-0");
  EXPECT_EQ(item.index, 0u);
  EXPECT_EQ(item.source_path, (root_ / "docs/report.pdf").string());
  EXPECT_EQ(item.file_name, "report.pdf");
  EXPECT_EQ(item.size_label, "1.5 KB");
  EXPECT_EQ(item.modified, "05/03/2024 14:07");
  EXPECT_EQ(item.detected_type, "application/pdf");
  EXPECT_EQ(item.thumbnail, std::nullopt);
  EXPECT_EQ(p.items[1].id, "item-1");
  EXPECT_EQ(p.items[1].modified, std::nullopt);

  EXPECT_EQ(p.id.size(), 36u);
  EXPECT_EQ(p.created_at, "2025-06-15T12:00:00+00:00");
  EXPECT_EQ(p.roots, (std::vector<std::string>{root_.string(), (dir_ / "second").string()}));
  // output_root lists each root's organised folder joined by " · ", including the second root,
  // where no file lies.
  EXPECT_EQ(p.output_root, (root_ / "Organized").string() + " · " + (dir_ / "second/Organized").string());
  EXPECT_EQ(p.operation, FileOperation::kCopy);
  EXPECT_EQ(p.summary.analysis_ms, 42u);
  EXPECT_EQ(p.summary.cache_hits, 7u);

  const auto events = capture.with_message("organization plan assembled");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "quorvane_lib::planner");
  EXPECT_EQ(events[0].field_value("items"), "2");
  EXPECT_EQ(events[0].field_value("included"), "2");
  // Both items are included and neither carries a warning, so the event reports 2, 2 and 0.
  EXPECT_EQ(events[0].field_value("warnings"), "0");
}

TEST(RoundConfidence, ComputedInFloat) {
  struct Case {
    float in, out;
  };
  // 0.285f and 0.005f land on .5 in float arithmetic but just below it in double.
  const Case kCases[] = {{0.285f, 0.29f}, {0.005f, 0.01f}, {0.854f, 0.85f}, {0.856f, 0.86f},
                         {0.125f, 0.13f}, {1.0f, 1.0f},    {0.0f, 0.0f},    {0.999f, 1.0f}};
  for (const Case& c : kCases) EXPECT_EQ(round_confidence(c.in), c.out) << c.in;
  EXPECT_TRUE(std::isnan(round_confidence(NAN)));
}

// Builds a bare item with only the fields the summary reads: category, size and inclusion.
PlanItem summary_item(const char* category, std::uint64_t size, bool included) {
  PlanItem item;
  item.category_id = category;
  item.size = size;
  item.included = included;
  return item;
}

TEST(SummarizeItems, CategoryOrderAndCounts) {
  std::vector<PlanItem> items = {
      summary_item("pdf", 1, true),       summary_item("images", 10, true),   summary_item("audio", 5, true),
      summary_item("images", 10, true),   summary_item("audio", 5, true),     summary_item("documents", 1, true),
      summary_item("documents", 1, true), summary_item("documents", 1, true), summary_item("presentations", 3, true),
      summary_item("videos", 100, false),
  };
  items[9].warning = "w";
  items[9].duplicate_of = "/x";
  items[0].is_archived = true;
  // total_bytes counts included items only: 1+10+5+10+5+1+1+1+3 = 37, leaving out the excluded
  // 100-byte video. That excluded item's warning and duplicate are still counted, and it makes no
  // category row.
  const PlanSummary s = summarize_items(items);
  std::vector<std::string> order;
  for (const CategorySummary& c : s.categories) order.push_back(c.label + ":" + std::to_string(c.count));
  // Count descending; equal counts by label, byte by byte.
  EXPECT_EQ(order, (std::vector<std::string>{"Documents:3", "Audio:2", "Images:2", "PDF:1", "Presentations:1"}));
  // The images row carries its category's label, icon and colour, with count 2 and 20 bytes.
  EXPECT_EQ(s.categories[2], (CategorySummary{"images", "Images", "Image", "#f59e0b", 2, 20}));
  EXPECT_EQ(s.total_items, 10u);
  EXPECT_EQ(s.included_items, 9u);
  EXPECT_EQ(s.total_bytes, 37u);
  EXPECT_EQ(s.warnings, 1u);
  EXPECT_EQ(s.duplicates, 1u);
  EXPECT_EQ(s.archived_items, 1u);
}

// A large plan is counted on the pool in pieces: the summary of a small
// set repeated many times is that set's summary times the repetitions,
// whichever way the pieces fall, and the categories known beforehand give
// the same summary as looking each id up.
TEST(SummarizeItems, LargePlanCountsEqualTheRepeatedSmallSet) {
  std::vector<PlanItem> set = {summary_item("pdf", 1, true),       summary_item("images", 10, true),
                               summary_item("audio", 5, true),     summary_item("images", 7, false),
                               summary_item("documents", 3, true), summary_item("no-such-id", 2, true)};
  set[1].warning = "w";
  set[3].duplicate_of = "/x";
  set[4].is_archived = true;
  set[5].is_cloud_placeholder = true;
  const PlanSummary one = summarize_items(set);
  constexpr std::uint64_t kRepeats = 5003;  // about 30,000 items, pieces that do not align with the set
  std::vector<PlanItem> items;
  std::vector<const CategoryDef*> categories;
  for (std::uint64_t r = 0; r < kRepeats; ++r) {
    for (const PlanItem& item : set) {
      items.push_back(item);
      // Category pointers parallel to the items, for the overload that takes categories looked up
      // beforehand.
      categories.push_back(&category_def(item.category_id));
    }
  }
  PlanSummary expected = one;
  expected.total_items *= kRepeats;
  expected.included_items *= kRepeats;
  expected.total_bytes *= kRepeats;
  expected.warnings *= kRepeats;
  expected.duplicates *= kRepeats;
  expected.cloud_warnings *= kRepeats;
  expected.archived_items *= kRepeats;
  for (CategorySummary& c : expected.categories) {
    c.count *= kRepeats;
    c.bytes *= kRepeats;
  }
  EXPECT_EQ(summarize_items(items), expected);
  EXPECT_EQ(summarize_items(items, categories), expected);
  // Each of the five categories counts 1, so they sort by label byte by byte: Audio, Documents,
  // Images, Other, PDF, which puts pdf last.
  ASSERT_EQ(one.categories.size(), 5u);  // an unknown id counts as "other"
  EXPECT_EQ(one.categories.back().id, "pdf");
}

TEST(SummarizeItems, NothingIncludedStillCountsEveryItem) {
  std::vector<PlanItem> items = {summary_item("images", 10, false), summary_item("audio", 5, false)};
  items[0].warning = "w";
  items[1].duplicate_of = "/x";
  // With nothing included there are no bytes and no category rows, but every item is counted,
  // along with its warning and duplicate.
  const PlanSummary s = summarize_items(items);
  EXPECT_EQ(s.total_items, 2u);
  EXPECT_EQ(s.included_items, 0u);
  EXPECT_EQ(s.total_bytes, 0u);
  EXPECT_TRUE(s.categories.empty());
  EXPECT_EQ(s.warnings, 1u);
  EXPECT_EQ(s.duplicates, 1u);
}

}  // namespace
}  // namespace ordanex
