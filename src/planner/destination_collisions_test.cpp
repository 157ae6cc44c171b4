/*
 * Tests the registry against the outcomes its header lists. The cases cover a table of policies
 * over a folder that holds one file, separate folders and case-insensitive keys, running out of
 * numbers, lstat calls that fail or are counted through FaultyFileSystem, and numbered forms of
 * the longest names. A naive model that tries every number afresh checks on random input that the
 * remembered next number never changes a result. Every test builds a fresh registry and feeds it
 * items in order, since earlier items win names.
 */
#include "planner/destination_collisions.hpp"

#include <errno.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/text.hpp"
#include "fs/faulty_file_system.hpp"
#include "planner/destination_names.hpp"
#include "planner/path_prefix.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using testing::TempDir;

// Holds the part of a Placement that the tests compare, with the warning as a plain optional so
// that it can be compared and printed.
struct Placed {
  std::string name;
  bool included;
  std::optional<std::string> warning;
  bool operator==(const Placed&) const = default;
};

// This lets gtest print both sides of a failed comparison, with "-" standing for no warning.
std::ostream& operator<<(std::ostream& os, const Placed& p) {
  return os << p.name << (p.included ? " included" : " excluded") << " [" << p.warning.value_or("-") << "]";
}

// Places `names` one after the other into `folder` and reports each outcome.
std::vector<Placed> place_all(DestinationRegistry& registry, const std::filesystem::path& folder,
                              const std::vector<std::string>& names,
                              const std::optional<std::string>& warning = std::nullopt) {
  std::vector<Placed> out;
  for (const std::string& name : names) {
    const Placement p = registry.place(folder.native(), name, warning);
    // Each destination must equal the folder joined with the final name, so that the name and the
    // destination never disagree.
    EXPECT_EQ(p.destination, (folder / p.name).native());
    out.push_back({p.name, p.included, p.warning.to_optional()});
  }
  return out;
}

// The quick ASCII form must give what the case tables give, at the edges
// of the upper-case range and for text that is not ASCII after all.
TEST(AppendLowerCase, EqualsToLower) {
  // The ASCII cases reach just outside both letter ranges ('@', '[', '`', '{'). The Greek and
  // German texts take the full Unicode path. "\x7f\x80" places a byte with the high bit after the
  // last ASCII byte, so the fast path must start over.
  const std::string texts[] = {"", "@AZ[`az{", "/Organized/Images/IMG_0001.JPG", "ΑΣ.txt", "Straße/ÄRGER",
                               "mixed Ö at the end Ö", std::string("\x7f\x80", 2)};
  for (const std::string& text : texts) {
    std::string out = "Prefix/";
    // The prefix shows that the lower-cased text is appended after existing content, and that the
    // fallback removes only what it wrote.
    append_lower_case(out, text);
    EXPECT_EQ(out, "Prefix/" + to_lower(text)) << text;
  }
}

TEST(DestinationRegistry, CollisionTable) {
  TempDir dir;
  // This one file on disk is what makes the "on-disk" cases collide before any item has been
  // placed.
  dir.write("Docs/on-disk.txt", "x");
  const std::filesystem::path folder = dir / "Docs";
  const std::string renamed2 = "Renamed to \"a (2).txt\" due to a conflict";
  struct Case {
    const char* name;
    ConflictPolicy policy;
    std::vector<std::string> names;
    std::optional<std::string> warning;  // the items' warning so far
    std::vector<Placed> expected;
  };
  // The cases show that rename keeps an earlier warning while skip replaces it. The file on disk
  // pushes even the first "on-disk.txt" item to "(2)", and under overwrite every later copy shares
  // the destination and gets a warning.
  const std::vector<Case> kCases = {
      {"three a.txt under rename",
       ConflictPolicy::kRename,
       {"a.txt", "a.txt", "a.txt"},
       std::nullopt,
       {{"a.txt", true, std::nullopt},
        {"a (2).txt", true, renamed2},
        {"a (3).txt", true, "Renamed to \"a (3).txt\" due to a conflict"}}},
      {"names collide ignoring case",
       ConflictPolicy::kRename,
       {"a.txt", "A.TXT"},
       std::nullopt,
       {{"a.txt", true, std::nullopt}, {"A (2).TXT", true, "Renamed to \"A (2).TXT\" due to a conflict"}}},
      {"a file on disk moves the numbering one step",
       ConflictPolicy::kRename,
       {"on-disk.txt", "on-disk.txt"},
       std::nullopt,
       {{"on-disk (2).txt", true, "Renamed to \"on-disk (2).txt\" due to a conflict"},
        {"on-disk (3).txt", true, "Renamed to \"on-disk (3).txt\" due to a conflict"}}},
      {"a name without extension",
       ConflictPolicy::kRename,
       {"README", "README"},
       std::nullopt,
       {{"README", true, std::nullopt}, {"README (2)", true, "Renamed to \"README (2)\" due to a conflict"}}},
      {"a cloud warning survives renaming",
       ConflictPolicy::kRename,
       {"a.txt", "a.txt"},
       "Cloud-only file (Dropbox)",
       {{"a.txt", true, "Cloud-only file (Dropbox)"}, {"a (2).txt", true, "Cloud-only file (Dropbox)"}}},
      {"skip excludes the second",
       ConflictPolicy::kSkip,
       {"a.txt", "a.txt", "on-disk.txt"},
       std::nullopt,
       {{"a.txt", true, std::nullopt},
        {"a.txt", false, "A file with the same name already exists"},
        {"on-disk.txt", false, "A file with the same name already exists"}}},
      {"skip replaces a cloud warning",
       ConflictPolicy::kSkip,
       {"a.txt", "a.txt"},
       "Cloud-only file (Dropbox)",
       {{"a.txt", true, "Cloud-only file (Dropbox)"}, {"a.txt", false, "A file with the same name already exists"}}},
      {"overwrite lets two items share a destination",
       ConflictPolicy::kOverwrite,
       {"a.txt", "a.txt", "a.txt", "on-disk.txt"},
       std::nullopt,
       {{"a.txt", true, std::nullopt},
        {"a.txt", true, "Will replace an existing file"},
        {"a.txt", true, "Will replace an existing file"},
        {"on-disk.txt", true, "Will replace an existing file"}}},
  };
  for (const Case& c : kCases) {
    // Each case gets its own registry, so names taken in one case do not carry over to the next.
    DestinationRegistry registry(c.policy, real_file_system());
    EXPECT_EQ(place_all(registry, folder, c.names, c.warning), c.expected) << c.name;
  }
}

TEST(DestinationRegistry, FoldersDoNotShareNames) {
  TempDir dir;
  DestinationRegistry registry(ConflictPolicy::kRename, real_file_system());
  // The same name in two different folders does not clash.
  EXPECT_EQ(registry.place((dir / "A").native(), "x.txt", std::nullopt).name, "x.txt");
  EXPECT_EQ(registry.place((dir / "B").native(), "x.txt", std::nullopt).name, "x.txt");
  // The taken set compares whole destinations in lower case.
  EXPECT_EQ(registry.place((dir / "b").native(), "X.txt", std::nullopt).name, "X (2).txt");
}

TEST(DestinationRegistry, AllNumbersTakenExcludesUnderNumber10000) {
  TempDir dir;
  DestinationRegistry registry(ConflictPolicy::kRename, real_file_system());
  // The first call takes "a.txt" and the next 9998 take "a (2).txt" through "a (9999).txt", so
  // every number is then in use.
  for (int i = 0; i < 9999; ++i) ASSERT_TRUE(registry.place(dir.path().native(), "a.txt", std::nullopt).included) << i;
  // The second round checks that the stored past-the-end number gives the same exclusion without
  // searching again. The exclusion warning also replaces the cloud warning passed in.
  for (int round = 0; round < 2; ++round) {
    const Placement p = registry.place(dir.path().native(), "a.txt", "Cloud-only file (OneDrive)");
    EXPECT_FALSE(p.included);
    EXPECT_EQ(p.name, "a (10000).txt");
    EXPECT_EQ(p.destination, (dir / "a (10000).txt").native());
    EXPECT_EQ(p.warning, "Could not find an available name at the destination");
  }
}

TEST(DestinationRegistry, AFailedExistenceQueryCountsAsFree) {
  TempDir dir;
  dir.write("a.txt", "x");
  FaultyFileSystem fs;
  // Every lstat fails with EIO. The folder then counts as present, so the name is queried, and
  // that query fails as well.
  fs.fail_matching(
      FsOp::kLstat, [](const std::filesystem::path&) { return true; }, EIO);
  DestinationRegistry registry(ConflictPolicy::kSkip, fs);
  const Placement p = registry.place(dir.path().native(), "a.txt", std::nullopt);
  // Under skip, the file really present on disk goes unseen, because a failed query counts as
  // free.
  EXPECT_TRUE(p.included);
  EXPECT_EQ(p.warning, std::nullopt);
}

TEST(DestinationRegistry, AMissingFolderIsAskedAboutOnce) {
  TempDir dir;
  FaultyFileSystem fs;
  DestinationRegistry registry(ConflictPolicy::kRename, fs);
  const std::string missing = (dir / "missing").native();
  // The names include a repeat of "a.txt", which is settled through the plan's own taken set
  // without asking the disk.
  for (const char* name : {"a.txt", "b.txt", "a.txt", "c.txt"}) registry.place(missing, name, std::nullopt);
  // Only the folder's lstat is counted. Once the folder is absent, no name under it is queried.
  EXPECT_EQ(fs.calls(FsOp::kLstat), 1);
}

// The numbering as first described: every item tries 2, 3, ... afresh.
class NaiveRegistry {
 public:
  // Tries the plain name and then 2..9999 in turn, with no memory between calls. This is the
  // result the fast registry must reproduce.
  std::pair<std::string, bool> place(const std::filesystem::path& folder, const std::string& name) {
    if (!taken(folder / name)) {
      taken_.insert(to_lower((folder / name).string()));
      return {name, true};
    }
    for (std::uint32_t n = 2; n <= 9999; ++n) {
      const std::string candidate = numbered_name(name, n);
      if (taken(folder / candidate)) continue;
      taken_.insert(to_lower((folder / candidate).string()));
      return {candidate, true};
    }
    // When every number is taken, it reports the number past the last as excluded, as the registry
    // does.
    return {numbered_name(name, 10000), false};
  }

 private:
  bool taken(const std::filesystem::path& p) {
    // symlink_status counts a dangling link as existing, matching the registry's use of lstat.
    return taken_.contains(to_lower(p.string())) || std::filesystem::exists(std::filesystem::symlink_status(p));
  }
  std::unordered_set<std::string> taken_;
};

TEST(DestinationRegistry, NumberingEqualsTryingEveryNumberOnRandomInput) {
  TempDir dir;
  // Names chosen to collide with each other's numbered forms and in case.
  const std::vector<std::string> names = {"a.txt", "A.TXT", "a (2).txt", "a (3).txt", "b",      "b (2)",
                                          "B",     ".rc",   ".rc (2)",   "a.TXT",     "ΑΣ.txt", "ας.txt"};
  const std::vector<std::string> folders = {"x", "X", "y"};
  // A fixed seed makes any failing trial reproducible.
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 40; ++trial) {
    TempDir disk;
    // The folders "x" and "X" are separate on disk but share one lowered key, so their names clash
    // in both registries.
    for (const std::string& f : folders) std::filesystem::create_directories(disk / f);
    for (int k = 0; k < 6; ++k) {  // a few names already on disk
      const std::string& f = folders[rng() % folders.size()];
      std::string n = names[rng() % names.size()];
      // Half the names on disk are numbered, from 2 to 5, so that gaps in the numbering start out
      // taken.
      if (rng() % 2) n = numbered_name(n, 2 + rng() % 4);
      disk.write(f + "/" + n, "");
    }
    DestinationRegistry fast(ConflictPolicy::kRename, real_file_system());
    NaiveRegistry naive;
    for (int i = 0; i < 300; ++i) {
      const std::filesystem::path folder = disk / folders[rng() % folders.size()];
      const std::string& name = names[rng() % names.size()];
      const Placement got = fast.place(folder.native(), name, std::nullopt);
      const auto [want_name, want_included] = naive.place(folder, name);
      // ASSERT stops the test at the first mismatch, since every later item depends on the names
      // taken before it.
      ASSERT_EQ(got.name, want_name) << "trial " << trial << " item " << i << " " << folder << " " << name;
      ASSERT_EQ(got.included, want_included);
    }
  }
}

// Two files with names of the longest length collide: the numbered name
// must still be one the file system can hold, or the executor fails on it.
TEST(DestinationRegistry, NumberedNamesOfTheLongestNamesStillFit) {
  TempDir dir;
  // The name is 255 bytes: 251 letters plus ".txt".
  const std::string longest = std::string(251, 'n') + ".txt";
  dir.write("Docs/" + longest, "on disk");
  FaultyFileSystem fs;
  DestinationRegistry registry(ConflictPolicy::kRename, fs);

  // Both items clash with the file on disk, so both get numbered.
  const auto placed = place_all(registry, dir / "Docs", {longest, longest});

  ASSERT_EQ(placed.size(), 2u);
  // The numbered name drops four letters to make room for " (2)", which keeps it at 255 bytes.
  const std::string second = std::string(247, 'n') + " (2).txt";
  const std::string third = std::string(247, 'n') + " (3).txt";
  EXPECT_EQ(placed[0], (Placed{second, true, "Renamed to \"" + second + "\" due to a conflict"}));
  EXPECT_EQ(placed[1], (Placed{third, true, "Renamed to \"" + third + "\" due to a conflict"}));
  // The name really is usable: a file can be created under it.
  EXPECT_EQ(dir.write("Docs/" + second, "x"), dir / "Docs" / second);
}

}  // namespace
}  // namespace ordanex
