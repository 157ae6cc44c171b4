/*
 * Tests MarkingFileSystem and OwnChanges. A table of single calls runs each call through the
 * marking file system against a fresh temporary folder. That folder holds a.jpg and an empty sub
 * folder. For each call, was_made and was_gone are checked for every name the table mentions. A
 * second test checks that differently spelled paths match, that a failed call is still recorded,
 * and that forget empties the record.
 */
#include "state/own_changes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fs/faulty_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;

// What one call through the marking file system records: the paths (below
// the test's folder) it made and took away.
TEST(MarkingFileSystem, RecordsThePathsEachChangingCallTouches) {
  // Each case names the paths, relative to the test folder, that the call must record as made and
  // as taken away; any name not listed must be in neither set.
  struct Case {
    const char* name;
    std::function<void(FileSystem&, const fs::path&)> call;
    std::vector<std::string> made;
    std::vector<std::string> gone;
  };
  const std::vector<Case> cases = {
      {"opened to read",
       [](FileSystem& f, const fs::path& d) { (void)f.open(d / "a.jpg", O_RDONLY | O_CLOEXEC); },
       {},
       {}},
      {"created",
       [](FileSystem& f, const fs::path& d) { (void)f.open(d / "new.tmp", O_WRONLY | O_CREAT | O_EXCL, 0644); },
       {"new.tmp"},
       {}},
      {"opened to write",
       [](FileSystem& f, const fs::path& d) { (void)f.open(d / "a.jpg", O_RDWR | O_CLOEXEC); },
       {"a.jpg"},
       {}},
      {"renamed",
       [](FileSystem& f, const fs::path& d) { (void)f.rename(d / "a.jpg", d / "sub/a.jpg", RenameMode::kNoReplace); },
       {"sub/a.jpg"},
       {"a.jpg"}},
      {"linked",
       [](FileSystem& f, const fs::path& d) { (void)f.link(d / "a.jpg", d / "sub/b.jpg"); },
       {"a.jpg", "sub/b.jpg"},
       {}},
      {"unlinked", [](FileSystem& f, const fs::path& d) { (void)f.unlink(d / "a.jpg"); }, {}, {"a.jpg"}},
      {"folder made", [](FileSystem& f, const fs::path& d) { (void)f.mkdir(d / "made", 0755); }, {"made"}, {}},
      {"folder removed", [](FileSystem& f, const fs::path& d) { (void)f.rmdir(d / "sub"); }, {}, {"sub"}},
      {"looked at and listed",
       [](FileSystem& f, const fs::path& d) {
         (void)f.lstat(d / "a.jpg");
         (void)f.list_dir(d);
         (void)f.sync_dir(d);
       },
       {},
       {}},
  };
  // Every name any case touches; each one is checked in every case, so a call that records one
  // path too many fails.
  const std::vector<std::string> every = {"a.jpg", "new.tmp", "sub", "sub/a.jpg", "sub/b.jpg", "made"};
  for (const Case& c : cases) {
    // A fresh folder per case keeps an earlier rename or unlink from changing what a later call
    // finds.
    testing::TempDir dir;
    fs::create_directories(dir.path() / "sub");
    std::ofstream(dir.path() / "a.jpg") << "jpeg";
    OwnChanges own;
    MarkingFileSystem marking(real_file_system(), own);
    c.call(marking, dir.path());
    for (const std::string& name : every) {
      // The query uses the same spelling as the call, dir.path() / name.
      const std::string path = (dir.path() / name).native();
      const bool made = std::find(c.made.begin(), c.made.end(), name) != c.made.end();
      const bool gone = std::find(c.gone.begin(), c.gone.end(), name) != c.gone.end();
      EXPECT_EQ(own.was_made(path), made) << c.name << ": " << name;
      EXPECT_EQ(own.was_gone(path), gone) << c.name << ": " << name;
    }
  }
}

TEST(OwnChanges, PathsAreComparedInTheirPlainFormAndForgotten) {
  OwnChanges own;
  FaultyFileSystem faulty;
  // The first mkdir is made to fail, so the test can show the record does not depend on the call
  // succeeding.
  faulty.fail_nth(FsOp::kMkdir, 1, EACCES);
  MarkingFileSystem marking(faulty, own);
  // A failed call is still recorded: the record errs towards a change nobody made.
  EXPECT_FALSE(marking.mkdir("/w/Organized/", 0755));
  // This normalizes to "/w/Inbox/a.jpg", which the query at 392 uses.
  own.gone("/w//Inbox/./a.jpg");
  EXPECT_TRUE(own.was_made("/w/Organized"));
  EXPECT_TRUE(own.was_made("/w//Organized/"));
  EXPECT_TRUE(own.was_gone("/w/Inbox/a.jpg"));
  // "Other/.." cancels out lexically, leaving the same key as the recorded path.
  EXPECT_TRUE(own.was_gone("/w/Other/../Inbox/a.jpg"));
  // "/w/Organized/." normalizes to "/w/Organized/", and the trailing slash is trimmed.
  EXPECT_TRUE(own.was_made("/w/Organized/."));
  // Made and taken-away paths live in separate sets, so a path recorded as gone never answers
  // was_made.
  EXPECT_FALSE(own.was_made("/w/Inbox/a.jpg")) << "a file that comes where the run took one away is not the run's";
  EXPECT_FALSE(own.was_gone("/w/Organized"));
  // After forget, both earlier records answer false.
  own.forget();
  EXPECT_FALSE(own.was_made("/w/Organized"));
  EXPECT_FALSE(own.was_gone("/w/Inbox/a.jpg"));
}

}  // namespace
}  // namespace ordanex
