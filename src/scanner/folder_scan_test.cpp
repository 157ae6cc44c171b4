/*
 * Exercises scan_folders, which walks one or more root folders and returns the kept files with a
 * report of folder, skipped and byte counts, issues and cache hits. It also checks the log events
 * the scan writes. The helper scan wraps a single root with default settings, a flag that is never
 * set and no progress callback. The helper kept turns a result into one sorted, comma-joined
 * string of paths relative to the root, so each expectation is one literal. ScanFixture builds a
 * single shared tree with one entry aimed at each filter, and later tests build their own trees
 * with TempDir. Two probe classes stand in for platform attributes, so the hidden, system and
 * cloud-placeholder handling can be driven by name.
 */
#include "scanner/folder_scan.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;
using fs_testing::path_of;
using testing::TempDir;

// A cancel flag that stays false, used as the default for scan and passed wherever cancellation is
// not under test; being const, nothing can set it.
const std::atomic<bool> kNotCancelled{false};

// The kept files relative to `root`, sorted, joined by ",".
std::string kept(const ScanResult& result, const fs::path& root) {
  // Paths are made relative to root so that expectations do not depend on where the temporary
  // folder lives.
  std::vector<std::string> names;
  for (const ScannedFile& file : result.files)
    names.push_back(std::filesystem::path(file.path).lexically_relative(root).string());
  // Sorting makes the string independent of the order the walk met the files in.
  std::sort(names.begin(), names.end());
  std::string joined;
  // The separator goes only between names, so an empty result gives an empty string and a single
  // file gives its name alone.
  for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

// Puts the one root in a vector and returns scan_folders' result unchanged, success or error.
Result<ScanResult> scan(const fs::path& root, const AppSettings& settings = {},
                        const std::atomic<bool>& cancel = kNotCancelled, const ScanProgress& progress = {}) {
  const std::vector<std::string> roots = {root.string()};
  return scan_folders(roots, settings, cancel, progress);
}

// The target is stored as given, so a relative target resolves from the link's own folder. On
// failure the assertion returns from this helper only.
void make_link(const fs::path& target, const fs::path& link) { ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0); }

// One tree for every filter; sizes in bytes after each name.
class ScanFixture : public ::testing::Test {
 protected:
  // Sizes are chosen so min_file_size and total_bytes give exact numbers. The dot names, the lock,
  // .part and .TMP files, ORGANIZED, node_modules, proj, vsproj and build_tmp each trip a
  // different default filter or one changed by a case below.
  void SetUp() override {
    dir_.write("a.txt", std::string(10, 'a'));
    dir_.write("B.JPG", std::string(100, 'b'));
    dir_.write("noext", std::string(5, 'n'));
    dir_.write("empty.dat", "");
    dir_.write(".hidden.txt", "hid");
    dir_.write(".a.txt.ordanex-partial-Ab12Cd", std::string(10, 'p'));
    dir_.write("~$lock.docx", "lock");
    dir_.write("video.part", "part");
    dir_.write("setup.TMP", "tmp!");
    dir_.write("docs/report.pdf", std::string(50, 'r'));
    dir_.write("docs/ORGANIZED/x.txt", "x");
    dir_.write("docs/node_modules/m.js", "m");
    dir_.write("docs/deep/inner/note.md", std::string(7, 'n'));
    dir_.write(".config/c.txt", "c");
    dir_.write("proj/Package.JSON", "{}");
    dir_.write("proj/src/main.js", "//");
    dir_.write("vsproj/App.sln", "sl");
    dir_.write("build_tmp/x.o", "xo");
  }
  // Every test in the fixture gets a fresh tree, because dir_ is made and removed with each
  // fixture object.
  const fs::path& root() const { return dir_.path(); }

  TempDir dir_;
};

// Table-driven: each case changes one setting from the defaults, then checks the kept list, folder
// count, skipped count and that no issue was raised. With defaults the 4 folders are docs,
// docs/deep, docs/deep/inner and build_tmp, and the 5 skipped entries are the five filtered files
// at the root. Excluded, hidden and project folders are in neither count.
TEST_F(ScanFixture, EveryFilterKeepsAndCountsWhatItShould) {
  struct Case {
    const char* name;
    // A captureless lambda that edits default settings; it converts to this plain function
    // pointer.
    void (*change)(AppSettings&);
    const char* kept;
    std::uint64_t dirs;
    std::uint64_t skipped;
  };
  const char* const kDefaultKept = "B.JPG,a.txt,build_tmp/x.o,docs/deep/inner/note.md,docs/report.pdf,empty.dat,noext";
  // In the minimum-size row, noext at exactly 5 bytes stays, while empty.dat at 0 and x.o at 2 are
  // skipped, so skipped goes from 5 to 7. In the depth-2 row, inner is counted but not entered, so
  // note.md is missing even though 4 folders are still counted.
  const Case kCases[] = {
      {"defaults", [](AppSettings&) {}, kDefaultKept, 4, 5},
      {"hidden entries wanted, our partial copy still left out", [](AppSettings& s) { s.include_hidden = true; }, "", 5,
       4},
      {"project folders scanned", [](AppSettings& s) { s.preserve_project_folders = false; },
       "B.JPG,a.txt,build_tmp/x.o,docs/deep/inner/note.md,docs/report.pdf,empty.dat,noext,proj/Package.JSON,"
       "proj/src/main.js,vsproj/App.sln",
       7, 5},
      {"max depth 0 keeps the root's files and counts its folders", [](AppSettings& s) { s.max_depth = 0; },
       "B.JPG,a.txt,empty.dat,noext", 2, 5},
      {"max depth 2 counts the third level but does not enter it", [](AppSettings& s) { s.max_depth = 2; },
       "B.JPG,a.txt,build_tmp/x.o,docs/report.pdf,empty.dat,noext", 4, 5},
      {"unlimited depth", [](AppSettings& s) { s.max_depth = UINT64_MAX; }, kDefaultKept, 4, 5},
      {"minimum size keeps a file of exactly that size", [](AppSettings& s) { s.min_file_size = 5; },
       "B.JPG,a.txt,docs/deep/inner/note.md,docs/report.pdf,noext", 4, 7},
      {"folder pattern, an invalid one ignored",
       [](AppSettings& s) {
         // "^build_" leaves out build_tmp, dropping the folder count to 3. "(unclosed" does not
         // compile as a regex and is expected to be dropped without an issue, since issues must
         // stay empty.
         s.excluded_dir_patterns = {"^build_", "(unclosed"};
       },
       "B.JPG,a.txt,docs/deep/inner/note.md,docs/report.pdf,empty.dat,noext", 3, 5},
      {"skipped extension with dots and capitals", [](AppSettings& s) { s.skip_extensions = {"..JPG"}; },
       "a.txt,build_tmp/x.o,docs/deep/inner/note.md,docs/report.pdf,empty.dat,noext,setup.TMP", 4, 5},
      {"no file name patterns", [](AppSettings& s) { s.skip_filename_patterns = {}; },
       "B.JPG,a.txt,build_tmp/x.o,docs/deep/inner/note.md,docs/report.pdf,empty.dat,noext,video.part,~$lock.docx", 4,
       3},
      {"organized folder name matches in any case", [](AppSettings& s) { s.organized_root_name = "DOCS"; },
       "B.JPG,a.txt,build_tmp/x.o,empty.dat,noext", 1, 5},
      {"no excluded names", [](AppSettings& s) { s.excluded_dirs = {}; },
       "B.JPG,a.txt,build_tmp/x.o,docs/deep/inner/note.md,docs/node_modules/m.js,docs/report.pdf,empty.dat,noext", 5,
       5},
  };
  for (const Case& c : kCases) {
    AppSettings settings;
    // Each case starts from default settings, so no change leaks into the next case.
    c.change(settings);
    auto result = scan(root(), settings);
    ASSERT_TRUE(result) << c.name;
    // An empty kept string in the table stands for the long list of the hidden-included row, whose
    // ".config/c.txt" and ".hidden.txt" sort first.
    const std::string expected_kept =
        *c.kept != '\0' ? c.kept
                        : ".config/c.txt,.hidden.txt,B.JPG,a.txt,build_tmp/x.o,docs/deep/inner/note.md,"
                          "docs/report.pdf,empty.dat,noext";
    EXPECT_EQ(kept(*result, root()), expected_kept) << c.name;
    // total_files must agree with the number of records actually returned.
    EXPECT_EQ(result->report.total_files, result->files.size()) << c.name;
    EXPECT_EQ(result->report.total_dirs, c.dirs) << c.name;
    EXPECT_EQ(result->report.skipped, c.skipped) << c.name;
    EXPECT_TRUE(result->report.issues.empty()) << c.name;
  }
}

TEST_F(ScanFixture, KeptFilesCarryPathNameExtensionSizeAndTime) {
  // Sets only the modification time, to one day before the epoch plus 500 ns, and leaves the
  // access time alone with UTIME_OMIT. This shows negative seconds and the nanosecond part are
  // both carried into modified.
  ASSERT_EQ(::utimensat(AT_FDCWD, (root() / "B.JPG").c_str(),
                        std::array<timespec, 2>{timespec{0, UTIME_OMIT}, timespec{-86400, 500}}.data(), 0),
            0);
  auto result = scan(root());
  ASSERT_TRUE(result);
  auto it =
      std::find_if(result->files.begin(), result->files.end(), [](const ScannedFile& f) { return f.name == "B.JPG"; });
  ASSERT_NE(it, result->files.end());
  EXPECT_EQ(it->path, root() / "B.JPG");
  // The extension is stored lower-cased and without its dot.
  EXPECT_EQ(it->extension, "jpg");
  EXPECT_EQ(it->size, 100u);
  EXPECT_EQ(it->modified, TimePoint(std::chrono::seconds(-86400) + std::chrono::nanoseconds(500)));
  // total_bytes sums the kept files only: a.txt, B.JPG, noext, empty.dat, report.pdf, note.md and
  // x.o give 174. Skipped files add nothing.
  EXPECT_EQ(result->report.total_bytes, 10u + 100 + 5 + 0 + 50 + 7 + 2);
  EXPECT_EQ(result->report.roots, std::vector<std::string>{root().string()});
  EXPECT_EQ(result->report.cache_hits, 0u);
}

TEST_F(ScanFixture, ExcludedAndProjectFoldersAreLogged) {
  log::ScopedCapture capture;
  ASSERT_TRUE(scan(root()));

  // One debug event per excluded folder, carrying the full path in its "dir" field. The paths are
  // sorted because the walk gives no fixed order.
  auto excluded = capture.with_message("skipping excluded folder");
  std::vector<std::string> dirs;
  for (const auto& event : excluded) dirs.push_back(event.field_value("dir"));
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ(dirs,
            (std::vector<std::string>{(root() / "docs/ORGANIZED").string(), (root() / "docs/node_modules").string()}));
  EXPECT_EQ(excluded.at(0).level, log::Level::kDebug);
  EXPECT_EQ(excluded.at(0).target, "quorvane_lib::scanner");

  // Project folders get their own message, separate from excluded folders, again one event per
  // folder.
  auto projects = capture.with_message("project folder protected, skipping scan");
  dirs.clear();
  for (const auto& event : projects) dirs.push_back(event.field_value("dir"));
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ(dirs, (std::vector<std::string>{(root() / "proj").string(), (root() / "vsproj").string()}));

  // The start event is written once per root and carries that root's path.
  auto started = capture.with_message("starting folder scan");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].field_value("root"), root().string());
  auto completed = capture.with_message("scan completed");
  ASSERT_EQ(completed.size(), 1u);
  // The completion event repeats the defaults row of the table as strings: 7 files, 4 folders and
  // 5 skipped.
  EXPECT_EQ(completed[0].field_value("files"), "7");
  EXPECT_EQ(completed[0].field_value("dirs"), "4");
  EXPECT_EQ(completed[0].field_value("skipped"), "5");
  EXPECT_TRUE(completed[0].has_field("duration_ms"));
}

// The planner makes the organized folder under a cleaned name when the set
// name cannot be a folder name as it is; the scan leaves that folder out
// too, in any letter case and at any depth, so organized files are never
// sorted again.
TEST(FolderScan, TheOrganizedFolderIsLeftOutUnderTheNameThePlannerMakes) {
  // Each case gives the organized-folder setting and two lists of folder names. Every folder in
  // left_out must be excluded and logged; every folder in scanned must be walked. The scanned
  // names sit next to the cleaned ones to show matching is exact apart from letter case.
  struct Case {
    const char* name;
    const char* organized_root_name;
    std::vector<const char*> left_out;  // folders holding a file, each left out
    std::vector<const char*> scanned;   // folders holding a file, each scanned
  };
  // For "aux", both the raw name and the cleaned "aux_" are left out in any case, while "aux__" is
  // scanned. For "Organized", a name with one character added is scanned.
  const Case kCases[] = {
      {"a forbidden character becomes _", "Sorted: 2024", {"Sorted_ 2024", "a/b/SORTED_ 2024"}, {"Sorted 2024"}},
      {"a trailing dot goes", "Files.", {"Files", "deep/er/files"}, {"Files_"}},
      {"a name of dots only becomes Unnamed", "..", {"Unnamed", "x/UNNAMED"}, {"Named"}},
      {"a reserved device name gets _", "aux", {"aux", "AUX_", "x/aux_"}, {"aux__"}},
      {"a name that needs no cleaning", "Organized", {"Organized", "x/oRGANIZED"}, {"Organized_"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> expected_kept, expected_logged;
    for (const char* folder : c.left_out) {
      // Each folder gets a file, so a folder that is wrongly scanned would show up in the kept
      // list.
      dir.write(std::string(folder) + "/f.txt", "f");
      expected_logged.push_back((dir.path() / folder).string());
    }
    for (const char* folder : c.scanned) {
      dir.write(std::string(folder) + "/f.txt", "f");
      expected_kept.push_back(std::string(folder) + "/f.txt");
    }
    std::sort(expected_kept.begin(), expected_kept.end());
    std::sort(expected_logged.begin(), expected_logged.end());
    std::string kept_names;
    // Joins the expected names the same way kept does, so the two strings compare directly.
    for (const std::string& name : expected_kept) kept_names += (kept_names.empty() ? "" : ",") + name;

    AppSettings settings;
    settings.organized_root_name = c.organized_root_name;
    log::ScopedCapture capture;
    const auto result = scan(dir.path(), settings);
    // On failure the formatted error is printed, to show which root check failed.
    ASSERT_TRUE(result.has_value()) << format_app_error(result.error());
    EXPECT_EQ(kept(*result, dir.path()), kept_names);
    std::vector<std::string> logged;
    for (const auto& event : capture.with_message("skipping excluded folder")) {
      EXPECT_EQ(event.level, log::Level::kDebug);
      logged.push_back(event.field_value("dir"));
    }
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, expected_logged);
  }
}

// A download keeps an empty file at its final name while it writes beside
// it under a name the filters leave out; that file waits for the download's
// end. An empty file with nothing skipped beside it, or one that already
// has bytes, is an ordinary file.
TEST(FolderScan, TheEmptyFileOfADownloadUnderWayIsLeftOut) {
  // Each case writes files into one folder and gives the expected kept list. It can also add a
  // settings change, and by default it changes nothing. The empty file is left out only when a
  // sibling named after it plus a suffix is itself skipped, whether by name pattern, default
  // extension or user extension.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::string kept;
    std::function<void(AppSettings&)> settings = [](AppSettings&) {};
  };
  const std::vector<Case> kCases = {
      {"beside .part (a name pattern)", {{"report.pdf", ""}, {"report.pdf.part", "%PDF"}}, ""},
      {"beside .crdownload (an extension)", {{"a.zip", ""}, {"a.zip.crdownload", "PK"}}, ""},
      {"beside an extension the user added",
       {{"clip.mp4", ""}, {"clip.mp4.partial", "x"}},
       "",
       [](AppSettings& s) { s.skip_extensions.push_back("partial"); }},
      {"the download ended", {{"report.pdf", "%PDF-1.7"}}, "report.pdf"},
      {"the finished file beside a leftover piece", {{"report.pdf", "%PDF"}, {"report.pdf.part", "%"}}, "report.pdf"},
      {"beside a kept file", {{"notes.txt", ""}, {"notes.txt.bak", "old"}}, "notes.txt,notes.txt.bak"},
      {"beside a skipped file of another name", {{"b.pdf", ""}, {"bb.pdf.part", "%"}}, "b.pdf"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The files go into a subfolder named "in", and that subfolder is the root scanned.
    for (const auto& [name, content] : c.files) dir.write("in/" + name, content);
    AppSettings settings;
    c.settings(settings);
    auto result = scan(dir.path() / "in", settings);
    ASSERT_TRUE(result);
    EXPECT_EQ(kept(*result, dir.path() / "in"), c.kept);
    EXPECT_TRUE(result->report.issues.empty());
  }
}

TEST(FolderScan, TheRootItselfIsNeverAProjectFolder) {
  TempDir dir;
  // package.json and .git would mark a subfolder as a project. At the root they do not stop the
  // walk, so package.json is kept, while .git is left out as a hidden folder.
  dir.write("package.json", "{}");
  dir.write(".git/HEAD", "ref");
  auto result = scan(dir.path());
  ASSERT_TRUE(result);
  EXPECT_EQ(kept(*result, dir.path()), "package.json");
}

// Without following, the folder link, the file link and the dangling link are each counted as
// skipped (3), and only real counts as a folder. With following, the dangling link becomes the one
// issue, carrying the OS error text.
TEST(FolderScan, LinksAreSkippedUnlessFollowed) {
  TempDir dir;
  dir.write("real/a.txt", "a");
  make_link(dir / "real", dir / "folder_link");
  make_link(dir / "real/a.txt", dir / "file_link");
  make_link(dir / "missing", dir / "dangling");

  auto unfollowed = scan(dir.path());
  ASSERT_TRUE(unfollowed);
  EXPECT_EQ(kept(*unfollowed, dir.path()), "real/a.txt");
  EXPECT_EQ(unfollowed->report.skipped, 3u);
  EXPECT_EQ(unfollowed->report.total_dirs, 1u);
  EXPECT_TRUE(unfollowed->report.issues.empty());

  AppSettings follow;
  follow.follow_symlinks = true;
  auto followed = scan(dir.path(), follow);
  ASSERT_TRUE(followed);
  // One real file: kept once under its own path, whichever the listing
  // gives first; the other two paths to it are skipped.
  EXPECT_EQ(kept(*followed, dir.path()), "real/a.txt");
  EXPECT_EQ(followed->report.total_dirs, 1u);  // a followed link is not counted as a folder
  ASSERT_EQ(followed->report.issues.size(), 1u);
  // The issue names the link itself, not the missing target.
  EXPECT_EQ(followed->report.issues[0].path, (dir / "dangling").string());
  EXPECT_EQ(followed->report.issues[0].reason, "No such file or directory (os error 2)");
}

// Followed links, overlapping roots and hard links reach one real folder or
// file by several paths: each real folder is entered once and each real
// file kept once, the others counted as skipped, so no file is planned
// twice and links cannot multiply a tree.
TEST(FolderScan, EachRealFolderAndFileIsScannedOnce) {
  // Each case builds a tree, lists its roots and gives the expected number of kept files and
  // skipped count. Links are followed in every case. A nested root adds no skip and no duplicate:
  // its files are kept once and it is not counted as skipped.
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
    std::vector<std::string> roots;  // relative to the folder; "" for the folder itself
    std::size_t files;
    std::uint64_t skipped;
  };
  const Case kCases[] = {
      {"two links to the folder of one file",
       [](const TempDir& dir) {
         dir.write("real/a.txt", "a");
         make_link(dir / "real", dir / "l1");
         make_link(dir / "real", dir / "l2");
       },
       {""},
       1,
       2},
      {"two links to the same file",
       [](const TempDir& dir) {
         dir.write("a.txt", "a");
         make_link(dir / "a.txt", dir / "l1.txt");
         make_link(dir / "a.txt", dir / "l2.txt");
       },
       {""},
       1,
       2},
      {"a root inside another root",
       [](const TempDir& dir) {
         dir.write("a.txt", "a");
         dir.write("sub/b.txt", "b");
       },
       {"", "sub"},
       2,
       0},
      {"a hard link beside its file",
       [](const TempDir& dir) {
         dir.write("a.txt", "a");
         std::filesystem::create_hard_link(dir / "a.txt", dir / "b.txt");
       },
       {""},
       1,
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir);
    std::vector<std::string> roots;
    // An empty root entry means the temporary folder itself.
    for (const std::string& root : c.roots) roots.push_back((root.empty() ? dir.path() : dir / root).string());
    AppSettings settings;
    settings.follow_symlinks = true;

    // Calls scan_folders directly because a case may have several roots.
    auto result = scan_folders(roots, settings, kNotCancelled, {});

    ASSERT_TRUE(result);
    EXPECT_EQ(result->files.size(), c.files) << kept(*result, dir.path());
    EXPECT_EQ(result->report.skipped, c.skipped);
    EXPECT_TRUE(result->report.issues.empty());
  }
}

// A file reached by its own path and through links to it or to its folder
// is kept under its own path, whatever order the listings give: moving a
// link instead would leave the file behind and the link dangling.
TEST(FolderScan, AFileReachedDirectlyAndThroughLinksIsKeptUnderItsOwnPath) {
  // Three link names that sort before and after "sub", so the expected result holds wherever the
  // links fall relative to the real folder.
  for (const char* link_name : {"a", "m", "z"}) {
    SCOPED_TRACE(link_name);
    TempDir dir;
    dir.write("sub/own.txt", "own");
    dir.write("sub/deep/d.txt", "d");
    // A relative target resolves inside sub, so this link points at sub/own.txt from beside it.
    make_link(fs::path("own.txt"), dir / ("sub/" + std::string(link_name) + "-rel-link.txt"));
    // A link to the whole folder, which would reach own.txt and deep/d.txt a second time.
    make_link(dir / "sub", dir / (std::string(link_name) + "-dir"));
    make_link(dir / "sub/deep/d.txt", dir / (std::string(link_name) + "-d.txt"));
    AppSettings settings;
    settings.follow_symlinks = true;

    auto result = scan(dir.path(), settings);

    ASSERT_TRUE(result);
    EXPECT_EQ(kept(*result, dir.path()), "sub/deep/d.txt,sub/own.txt");
    // A record reached through a link carries reparse_point, as the placeholder test shows, so
    // false here proves every kept record came from its own path.
    for (const ScannedFile& file : result->files) EXPECT_FALSE(file.attributes->reparse_point) << file.path;
    EXPECT_EQ(result->report.total_files, 2u);
    // Only sub and sub/deep count as folders; the folder link is not counted.
    EXPECT_EQ(result->report.total_dirs, 2u);
  }
}

// Two links to the same subfolder at every level: without entering each
// real folder once, the walk grows as 3 to the power of the depth.
TEST(FolderScan, LinksAtEveryLevelDoNotMultiplyTheTree) {
  // Each level holds one file, a real folder d, and two links l1 and l2 to d. The next level is
  // built inside d.
  TempDir dir;
  constexpr int kLevels = 10;
  fs::path level = dir.path();
  for (int depth = 0; depth < kLevels; ++depth) {
    // TempDir::write takes a path relative to the temporary folder, hence the lexically_relative.
    dir.write((level / ("f" + std::to_string(depth) + ".txt")).lexically_relative(dir.path()).string(), "x");
    // d is created before the links so each link targets a folder that exists.
    fs::create_directory(level / "d");
    make_link(level / "d", level / "l1");
    make_link(level / "d", level / "l2");
    level /= "d";
  }
  AppSettings settings;
  settings.follow_symlinks = true;
  settings.max_depth = UINT64_MAX;

  auto result = scan(dir.path(), settings);

  ASSERT_TRUE(result);
  // One file per level, kept once each: 10.
  EXPECT_EQ(result->files.size(), std::size_t{kLevels});
  // Two links skipped per level, and a folder entered through a link first
  // is walked once more by its own path (its links skipped again): a
  // linear count, where a walk that entered each path would skip 3^10.
  EXPECT_GE(result->report.skipped, 2u * kLevels);
  EXPECT_LE(result->report.skipped, 6u * kLevels);
}

// Two links in sub lead back to the root: one by absolute path and one by "..". Each is reported
// as a loop and counted as skipped, and the walk still ends with the one real file.
TEST(FolderScan, AFollowedLoopIsAnIssueAndTheWalkEnds) {
  TempDir dir;
  dir.write("sub/a.txt", "a");
  make_link(dir.path(), dir / "sub/back_to_root");
  make_link("..", dir / "sub/parent");
  AppSettings settings;
  settings.follow_symlinks = true;
  settings.max_depth = UINT64_MAX;

  auto result = scan(dir.path(), settings);

  ASSERT_TRUE(result);
  EXPECT_EQ(kept(*result, dir.path()), "sub/a.txt");
  ASSERT_EQ(result->report.issues.size(), 2u);
  for (const ScanIssue& issue : result->report.issues) {
    // The reason names the link under sub and the ancestor it points to, the root.
    EXPECT_TRUE(issue.reason.starts_with("File system loop found: " + (dir / "sub").string() + "/")) << issue.reason;
    EXPECT_TRUE(issue.reason.ends_with(" points to an ancestor " + dir.path().string())) << issue.reason;
  }
  EXPECT_EQ(result->report.skipped, 2u);
}

// A followed link passes the folder checks under its own name, so a link
// to the organized folder or to a hidden folder does not bring it back in.
TEST(FolderScan, FollowedFolderLinksPassTheFolderFilter) {
  // The link named "organized" matches the organized-folder name in another letter case, and
  // ".secret" is hidden. Both targets live outside the root, so only the link names can decide,
  // and both links must be left out.
  TempDir dir;
  dir.write("elsewhere/Organized/done.txt", "d");
  dir.write("elsewhere/secret/s.txt", "s");
  dir.write("root/keep.txt", "k");
  make_link(dir / "elsewhere/Organized", dir / "root/organized");
  make_link(dir / "elsewhere/secret", dir / "root/.secret");
  AppSettings settings;
  settings.follow_symlinks = true;

  auto result = scan(dir / "root", settings);

  ASSERT_TRUE(result);
  EXPECT_EQ(kept(*result, dir / "root"), "keep.txt");
}

// A FIFO, a bound socket and a followed link to the FIFO are each counted as skipped without an
// issue. Opening a FIFO for reading blocks until a writer appears, so a scan that opened it would
// not return.
TEST(FolderScan, OnlyRegularFilesAreFilesAndNothingElseIsOpened) {
  TempDir dir;
  dir.write("a.txt", "a");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const std::string socket_path = (dir / "sock").string();
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating null; the zero-initialized address supplies
  // the null after the copy.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  // bind creates the socket as an entry in the folder, so the scan meets it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  AppSettings follow;
  follow.follow_symlinks = true;
  make_link(dir / "pipe", dir / "pipe_link");

  auto result = scan(dir.path(), follow);  // returns at all: the FIFO was never opened
  ::close(sock);

  ASSERT_TRUE(result);
  EXPECT_EQ(kept(*result, dir.path()), "a.txt");
  EXPECT_EQ(result->report.skipped, 3u);
  EXPECT_TRUE(result->report.issues.empty());
}

// 501 followed links to a missing target: every one is skipped and logged, but the report keeps
// only the first 500 issues.
TEST(FolderScan, DanglingLinksBeyondFiveHundredAreCountedButNotRecorded) {
  TempDir dir;
  for (int i = 0; i < 501; ++i) make_link(dir / "gone", dir / ("link" + std::to_string(i)));
  AppSettings settings;
  settings.follow_symlinks = true;
  log::ScopedCapture capture;

  auto result = scan(dir.path(), settings);

  ASSERT_TRUE(result);
  EXPECT_EQ(result->report.issues.size(), 500u);
  EXPECT_EQ(result->report.skipped, 501u);
  EXPECT_EQ(capture.with_message("skipping inaccessible path").size(), 501u);
}

// A file and a folder whose names hold a byte that is not valid UTF-8 are both issues and both
// skipped. The folder is neither entered nor counted, so total_dirs stays 0.
TEST(FolderScan, ANameThatIsNotUtf8IsAnIssueAndLeftOut) {
  TempDir dir;
  dir.write("good.txt", "g");
  dir.write("bad\xff.txt", "b");
  dir.write("bad\xfe_dir/inside.txt", "i");

  auto result = scan(dir.path());

  ASSERT_TRUE(result);
  EXPECT_EQ(kept(*result, dir.path()), "good.txt");
  EXPECT_EQ(result->report.skipped, 2u);
  EXPECT_EQ(result->report.total_dirs, 0u);
  std::vector<ScanIssue> issues = result->report.issues;
  std::sort(issues.begin(), issues.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  // The issue path shows the bad byte as U+FFFD, the Unicode replacement character.
  EXPECT_EQ(issues, (std::vector<ScanIssue>{{(dir / "bad\uFFFD.txt").string(), "file name is not valid UTF-8"},
                                            {(dir / "bad\uFFFD_dir").string(), "file name is not valid UTF-8"}}));
}

// Each case is a list of roots and the exact error expected. A root that passes, placed before a
// bad one, does not prevent the error; no partial result is returned.
TEST(FolderScan, RootErrors) {
  TempDir dir;
  dir.write("file.txt", "f");
  dir.write("ok/a.txt", "a");
  struct Case {
    const char* name;
    std::vector<std::string> roots;
    AppError error;
  };
  const std::string ok = (dir / "ok").string();
  const std::string missing = (dir / "missing").string();
  const std::string file = (dir / "file.txt").string();
  const std::string below_file = (dir / "file.txt/sub").string();
  const Case kCases[] = {
      {"no roots", {}, errors::InvalidInput{"No folders selected for scanning"}},
      {"missing root", {missing}, errors::PathNotFound{missing}},
      {"root is a file", {file}, errors::NotADirectory{file}},
      {"a path through a file", {below_file}, errors::Io{below_file, SourceError::from_errno(ENOTDIR)}},
      {"a bad root after a good one", {ok, missing}, errors::PathNotFound{missing}},
  };
  for (const Case& c : kCases) {
    auto result = scan_folders(c.roots, AppSettings{}, kNotCancelled, {});
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name << ": " << format_app_error(result.error());
  }
}

// A link to a folder is accepted as a root even with links unfollowed. Files are reported under
// the link's path, not the resolved target.
TEST(FolderScan, ALinkToAFolderIsAValidRoot) {
  TempDir dir;
  dir.write("real/a.txt", "a");
  make_link(dir / "real", dir / "link");
  auto result = scan(dir / "link");
  ASSERT_TRUE(result);
  ASSERT_EQ(result->files.size(), 1u);
  EXPECT_EQ(result->files[0].path, dir / "link/a.txt");
}

// Files come in root order, and both the byte and folder counts are summed across roots: 2 + 3 = 5
// bytes, one folder, sub. The start event is logged once per root, the completion event once in
// all.
TEST(FolderScan, TwoRootsGiveOneReport) {
  TempDir one, two;
  one.write("a.txt", "aa");
  two.write("sub/b.txt", "bbb");
  log::ScopedCapture capture;

  auto result = scan_folders(std::vector<std::string>{one.path().string(), two.path().string()}, AppSettings{},
                             kNotCancelled, {});

  ASSERT_TRUE(result);
  ASSERT_EQ(result->files.size(), 2u);
  EXPECT_EQ(result->files[0].path, one / "a.txt");
  EXPECT_EQ(result->files[1].path, two / "sub/b.txt");
  EXPECT_EQ(result->report.total_bytes, 5u);
  EXPECT_EQ(result->report.total_dirs, 1u);
  EXPECT_EQ(capture.with_message("starting folder scan").size(), 2u);
  EXPECT_EQ(capture.with_message("scan completed").size(), 1u);
}

// 130 kept files cross multiples of 64 twice, at 64 and 128, so the callback runs twice. Each time
// it gets the running count and the path of the file just kept; for count 64 that is files[63].
TEST(FolderScan, ProgressEverySixtyFourthKeptFile) {
  TempDir dir;
  for (int i = 0; i < 130; ++i) dir.write("f" + std::to_string(i), "x");
  std::vector<std::pair<std::uint64_t, std::string>> calls;
  auto result = scan(dir.path(), {}, kNotCancelled,
                     [&](std::uint64_t kept_files, std::string_view path) { calls.emplace_back(kept_files, path); });
  ASSERT_TRUE(result);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, 64u);
  EXPECT_EQ(calls[0].second, result->files[63].path);
  EXPECT_EQ(calls[1].first, 128u);
  EXPECT_EQ(calls[1].second, result->files[127].path);
}

// A flag already set before the scan gives a Cancelled error and one warning. The second block
// sets the flag from inside the progress callback; with 100 files that callback runs once, at 64,
// and the flag set there must still turn the whole result into Cancelled, with no files returned.
TEST(FolderScan, CancellationDiscardsTheScan) {
  TempDir dir;
  for (int i = 0; i < 100; ++i) dir.write("f" + std::to_string(i), "x");

  {
    log::ScopedCapture capture;
    const std::atomic<bool> cancelled{true};
    auto result = scan(dir.path(), {}, cancelled);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<errors::Cancelled>());
    ASSERT_EQ(capture.with_message("scan cancelled by user").size(), 1u);
    EXPECT_EQ(capture.with_message("scan cancelled by user")[0].level, log::Level::kWarn);
  }
  {
    std::atomic<bool> cancel{false};
    int calls = 0;
    auto result = scan(dir.path(), {}, cancel, [&](std::uint64_t, std::string_view) {
      ++calls;
      cancel = true;
    });
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<errors::Cancelled>());
    EXPECT_EQ(calls, 1);
  }
}

// Makes entries look hidden or system by name, as another platform's
// attributes would.
class NamedAttributes final : public FileAttributeProbe {
 public:
  // Only the name decides: entries starting with "sys" are marked system. The descriptor and stat
  // are ignored.
  FileAttributes attributes_at(int, std::string_view name, const struct stat&) const override {
    FileAttributes attributes;
    attributes.system = name.starts_with("sys");
    return attributes;
  }
  // Delegates to attributes_at, so both questions give the same answer for a name.
  bool hidden_or_system_at(int fd, std::string_view name, const struct stat& info) const override {
    return attributes_at(fd, name, info).hidden_or_system();
  }
  // Returns no attributes for any full path, so only the at-style calls carry information.
  std::optional<FileAttributes> attributes(const std::string&) const override { return std::nullopt; }
};

// With hidden entries off, sysfile.txt is counted as skipped, while sysfolder is left out
// uncounted, like a dot folder. With them on, both come back, and the folder's file with it.
TEST(FolderScan, HiddenOrSystemAttributesHideEntries) {
  TempDir dir;
  dir.write("sysfolder/a.txt", "a");
  dir.write("sysfile.txt", "s");
  dir.write("plain.txt", "p");
  const NamedAttributes probe;
  const std::vector<std::string> roots = {dir.path().string()};

  auto hidden_off = scan_folders(roots, AppSettings{}, kNotCancelled, {}, probe);
  ASSERT_TRUE(hidden_off);
  EXPECT_EQ(kept(*hidden_off, dir.path()), "plain.txt");
  EXPECT_EQ(hidden_off->report.skipped, 1u);

  AppSettings settings;
  settings.include_hidden = true;
  auto hidden_on = scan_folders(roots, settings, kNotCancelled, {}, probe);
  ASSERT_TRUE(hidden_on);
  EXPECT_EQ(kept(*hidden_on, dir.path()), "plain.txt,sysfile.txt,sysfolder/a.txt");
}

// The planner's cloud check answers from what the scan recorded: the
// probe's answer for the entry's own metadata, and for a file reached
// through a followed link, a link that is no placeholder whatever the
// target's metadata says.
class PlaceholderByName final : public FileAttributeProbe {
 public:
  // Marks as placeholders only regular files whose name starts with "cloud".
  FileAttributes attributes_at(int, std::string_view name, const struct stat& info) const override {
    FileAttributes attributes;
    attributes.cloud_placeholder = name.starts_with("cloud") && S_ISREG(info.st_mode);
    return attributes;
  }
  // Never hidden or system, so no entry is filtered by attributes in this test.
  bool hidden_or_system_at(int, std::string_view, const struct stat&) const override { return false; }
  std::optional<FileAttributes> attributes(const std::string&) const override { return std::nullopt; }
};

// cloud-a.txt is a placeholder by its own metadata. cloud-link.txt reaches real/cloud-b.txt only
// through the link, because real is excluded. It is kept under the link's name and recorded as
// reparse_point only, not as a placeholder.
TEST(FolderScan, KeptFilesCarryTheirAttributes) {
  TempDir dir;
  dir.write("cloud-a.txt", "a");
  dir.write("plain.txt", "p");
  dir.write("real/cloud-b.txt", "b");
  make_link(dir / "real/cloud-b.txt", dir / "cloud-link.txt");
  AppSettings settings;
  settings.follow_symlinks = true;
  settings.excluded_dirs.push_back("real");  // the link's target is reached only through the link
  const PlaceholderByName probe;
  const std::vector<std::string> roots = {dir.path().string()};
  auto result = scan_folders(roots, settings, kNotCancelled, {}, probe);
  ASSERT_TRUE(result);
  // Keyed by name, so the comparison does not depend on the order files come in.
  std::map<std::string, FileAttributes> seen;
  for (const ScannedFile& file : result->files) {
    ASSERT_TRUE(file.attributes.has_value()) << file.path;
    seen[file.name] = *file.attributes;
  }
  const std::map<std::string, FileAttributes> expected = {
      {"cloud-a.txt", FileAttributes{.cloud_placeholder = true}},
      {"cloud-link.txt", FileAttributes{.reparse_point = true}},
      {"plain.txt", FileAttributes{}},
  };
  EXPECT_EQ(seen, expected);
}

// The folders of one root are walked side by side and put together in the
// order of a walk on one thread: the same files in the same order, the same
// counts and issues, hard links kept under the path met first, also across
// the folders walked apart.
TEST(FolderScan, WalkingOnThePoolGivesTheOneThreadScan) {
  // Builds 12 top folders, each holding a.txt and 4 subfolders of 5 files, plus 12 files at the
  // root. It then adds one entry for each filter, one bad name, three hard links across folders
  // walked apart and one unfollowed link. The result on a single thread and on four threads must
  // be identical.
  TempDir dir;
  for (int top = 0; top < 12; ++top) {
    const std::string folder = "top" + std::to_string(top);
    dir.write(folder + "/a.txt", "a");
    for (int sub = 0; sub < 4; ++sub) {
      for (int file = 0; file < 5; ++file) {
        dir.write(folder + "/sub" + std::to_string(sub) + "/deep/f" + std::to_string(file) + ".dat",
                  std::string(static_cast<std::size_t>(file + top), 'x'));
      }
    }
    dir.write("root-file" + std::to_string(top) + ".txt", "r");
  }
  dir.write("top3/node_modules/skipped.js", "s");             // an excluded folder
  dir.write("top4/.hidden/h.txt", "h");                       // a hidden folder
  dir.write("top5/project/package.json", "{}");               // a project folder
  dir.write("top6/~$lock.docx", "l");                         // a skipped name
  dir.write("top7/" + std::string("bad\xff") + ".txt", "b");  // not UTF-8: an issue
  // Hard links across the folders walked apart and at the root.
  std::filesystem::create_hard_link(dir / "top2/a.txt", dir / "top9/linked.txt");
  std::filesystem::create_hard_link(dir / "top9/sub1/deep/f2.dat", dir / "top1/linked-later.dat");
  std::filesystem::create_hard_link(dir / "root-file5.txt", dir / "top11/root-twin.txt");
  make_link(dir / "top0", dir / "top10/unfollowed");

  const std::vector<std::string> roots = {dir.path().string()};
  AppSettings settings;
  // A minimum size of 0 keeps the empty files, so they count in the total.
  settings.min_file_size = 0;
  // Runs a whole scan inside a TBB arena of the given thread count. last_count ends at the highest
  // kept count the callback reported.
  const auto scan_with = [&](int threads, std::uint64_t& last_count) {
    last_count = 0;
    const ScanProgress progress = [&](std::uint64_t kept, std::string_view) {
      last_count = std::max(last_count, kept);
    };
    // Filled inside execute and moved out afterwards.
    std::optional<Result<ScanResult>> result;
    tbb::task_arena(threads).execute([&] { result = scan_folders(roots, settings, kNotCancelled, progress); });
    return std::move(*result);
  };
  std::uint64_t serial_count = 0;
  std::uint64_t pooled_count = 0;
  auto serial = scan_with(1, serial_count);
  auto pooled = scan_with(4, pooled_count);
  ASSERT_TRUE(serial);
  ASSERT_TRUE(pooled);
  ASSERT_EQ(pooled->files.size(), serial->files.size());
  for (std::size_t i = 0; i < serial->files.size(); ++i) {
    EXPECT_EQ(pooled->files[i].path, serial->files[i].path) << i;
    EXPECT_EQ(pooled->files[i].size, serial->files[i].size) << i;
    EXPECT_EQ(pooled->files[i].attributes, serial->files[i].attributes) << i;
  }
  // The duration differs from run to run, so it is copied over before the rest of the report is
  // compared whole.
  pooled->report.duration_ms = serial->report.duration_ms;
  EXPECT_EQ(pooled->report, serial->report);
  // The only issue is the name that is not valid UTF-8.
  EXPECT_EQ(serial->report.issues.size(), 1u);
  // Every real file once: 12 * 21 + 12 at the root, the skipped name,
  // excluded, hidden and project folders left out, the three hard links not
  // kept a second time.
  EXPECT_EQ(serial->files.size(), 12u * 21 + 12);
  EXPECT_EQ(pooled_count, serial_count);
}

// Builds 25 nested folders with 200-byte names, so the final path exceeds PATH_MAX. Each folder is
// made and opened relative to the descriptor of its parent, because calls taking the full path
// would fail with a name-too-long error.
TEST(FolderScan, PathsLongerThanPathMaxAreWalked) {
  TempDir dir;
  const std::string segment(200, 'd');
  fs::path deep = dir.path();
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // 25 segments of 200 bytes plus a separator each gives 5025 bytes, before the temporary folder's
  // own path is added.
  for (int i = 0; i < 25; ++i) {  // about 5000 bytes of path, built relative to each folder
    ASSERT_EQ(::mkdirat(fd, segment.c_str(), 0700), 0);
    const int next = ::openat(fd, segment.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    // Descriptor hand-off: the parent is closed before the assert, so a failed open leaks nothing,
    // and fd always holds the deepest open folder.
    fd = next;
    deep /= segment;
  }
  const int file = ::openat(fd, "end.txt", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);
  AppSettings settings;
  settings.max_depth = UINT64_MAX;

  auto result = scan(dir.path(), settings);

  ASSERT_TRUE(result);
  ASSERT_EQ(result->files.size(), 1u);
  // The reported path is the full, real path, so the walk built paths past PATH_MAX without
  // failing.
  EXPECT_EQ(result->files[0].path, deep / "end.txt");
  EXPECT_GT(result->files[0].path.size(), static_cast<std::size_t>(PATH_MAX));
  EXPECT_TRUE(result->report.issues.empty());
  // Long paths defeat std::filesystem::remove_all; the fixture uses openat too.
  std::string rm = "rm -rf " + dir.path().string() + "/" + segment;
  // Removes only the first long segment, leaving the temporary folder itself for TempDir.
  ASSERT_EQ(std::system(rm.c_str()), 0);
}

}  // namespace
}  // namespace ordanex

namespace ordanex {
namespace {

// The program's own folders stay out at any depth, whatever the filters
// want and whatever path leads there, without being counted or reported;
// a root at or inside one is refused before anything is walked.
TEST(FolderScan, TheProgramsOwnFoldersAreLeftOutAndNeverARoot) {
  // Registers two of the program's own folders: one hidden under .config and one under a visible
  // folder. A link to the first sits in the walked tree. Both link settings are tried. The own
  // folders and the link into them add nothing, apart from the unfollowed link counting as one
  // skip.
  TempDir dir;
  dir.write("home/notes.txt", "n");
  dir.write("home/.other/other.ini", "o");
  dir.write("home/.config/app/settings.json", "s");
  dir.write("home/.config/app/sessions/s1.json", "j");
  dir.write("home/Visible/data/cache.json", "c");
  make_link(dir / "home/.config/app", dir / "home/app-link");
  OwnFolders own;
  own.add(dir / "home/.config/app");
  own.add(dir / "home/Visible/data");
  AppSettings settings;
  settings.include_hidden = true;
  // Overwritten on each pass of the loop below.
  settings.follow_symlinks = false;
  for (const bool follow : {false, true}) {
    settings.follow_symlinks = follow;
    const std::vector<std::string> roots = {(dir / "home").string()};
    // The default Linux attribute probe is passed explicitly so that own can be given as the
    // following argument.
    auto scanned = scan_folders(roots, settings, kNotCancelled, {}, linux_file_attribute_probe(), own);
    ASSERT_TRUE(scanned) << follow;
    EXPECT_EQ(kept(*scanned, dir / "home"), ".other/other.ini,notes.txt") << follow;
    // .other, .config and Visible are counted; the own folders below them are not.
    EXPECT_EQ(scanned->report.total_dirs, 3u) << follow;  // .other, .config, Visible
    EXPECT_EQ(scanned->report.skipped, follow ? 0u : 1u) << follow;  // the unfollowed link
    EXPECT_TRUE(scanned->report.issues.empty()) << follow;
  }
  // Each refused root reaches an own folder differently: directly, through the link, below the
  // link, and by a path with ".." in it. Each is placed after a valid root.
  for (const fs::path& root : {dir / "home/.config/app", dir / "home/app-link", dir / "home/app-link/sessions",
                               dir / "home/Visible/data/../data"}) {
    const std::vector<std::string> roots = {(dir / "home").string(), root.string()};
    auto refused = scan_folders(roots, settings, kNotCancelled, {}, linux_file_attribute_probe(), own);
    ASSERT_FALSE(refused) << root;
    // The error quotes the root exactly as given and names the program's own folder.
    EXPECT_NE(format_app_error(refused.error()).find("'" + root.string() + "'"), std::string::npos) << root;
    EXPECT_NE(format_app_error(refused.error()).find("Ordanex's own folder"), std::string::npos) << root;
  }
}

}  // namespace
}  // namespace ordanex
