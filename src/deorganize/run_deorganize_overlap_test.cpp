// Deorganize given folders that overlap: one folder in several spellings,
// or a folder together with one inside it. Each file is planned once, by
// the outermost folder the user chose.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "deorganize/run_deorganize.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"
#include "undo/tree_state_testing.hpp"
#include "undo/undo_worker.hpp"

namespace ordanex {
namespace {

namespace fsys = std::filesystem;
using testing::TempDir;
using tree_testing::file_contents;
using tree_testing::tree_state;

struct OverlappingRoots : ::testing::Test {
  TempDir top;        // holds the chosen folder "tree"
  TempDir elsewhere;  // holds links to it and folders outside it
  TempDir sessions;
  RecordingEventSink events;
  std::atomic<bool> cancel{false};

  fsys::path tree() const { return top / "tree"; }

  // `text` with "{T}" standing for the tree and "{L}" for a link to it;
  // the rest is kept as written, slashes and ".." included.
  std::string spelled(std::string text) const {
    const std::pair<std::string, std::string> marks[] = {{"{T}", tree().string()},
                                                         {"{L}", (elsewhere / "link").string()}};
    for (const auto& [mark, path] : marks) {
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + path.size())) {
        text.replace(at, mark.size(), path);
      }
    }
    return text;
  }
};

std::vector<std::string> lines_of_level(const DeorganizeSummary& summary, std::string_view level) {
  std::vector<std::string> texts;
  for (const DeorganizeLogLine& line : summary.logs) {
    if (line.level == level) texts.push_back(line.message);
  }
  return texts;
}

TEST_F(OverlappingRoots, EachFileMovesOnceIntoTheOutermostFolderInAnySpellingOrOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> roots;
    const char* kept;               // the spelling the run goes by
    std::vector<std::string> told;  // the lines of the other spellings
  };
  const Case kCases[] = {
      {"a folder and its subfolder",
       {"{T}", "{T}/sub"},
       "{T}",
       {"'{T}/sub' lies inside '{T}': its files move up into '{T}'"}},
      {"the subfolder first", {"{T}/sub", "{T}"}, "{T}", {"'{T}/sub' lies inside '{T}': its files move up into '{T}'"}},
      {"one folder written twice", {"{T}", "{T}/"}, "{T}", {"'{T}/' is the same folder as '{T}': deorganized once"}},
      // Gone by as "tree": the run removes "sub", which its paths must not pass.
      {"the folder written through its subfolder",
       {"{T}/sub", "{T}/sub/.."},
       "{T}",
       {"'{T}/sub' lies inside '{T}': its files move up into '{T}'"}},
      {"the subfolder reached through a link to the folder",
       {"{L}/sub", "{T}"},
       "{T}",
       {"'{L}/sub' lies inside '{T}': its files move up into '{T}'"}},
      {"the folder and a link to it", {"{T}", "{L}/"}, "{T}", {"'{L}/' is the same folder as '{T}': deorganized once"}},
      // "{L}" itself is a link, which is refused as a root.
      {"a subfolder reached through a link to the folder, and \"..\"", {"{L}/sub/.."}, "{T}", {}},
      {"a chain of subfolders and spellings",
       {"{T}/sub/deep", "{T}/", "{T}/sub", "{T}"},
       "{T}/",
       {"'{T}' is the same folder as '{T}/': deorganized once",
        "'{T}/sub' lies inside '{T}/': its files move up into '{T}/'",
        "'{T}/sub/deep' lies inside '{T}/': its files move up into '{T}/'"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fsys::remove_all(tree());
    fsys::remove_all(elsewhere / "link");
    top.write("tree/a.txt", "top a");
    top.write("tree/b.txt", "top b");
    top.write("tree/sub/c.txt", "c");
    top.write("tree/sub/deep/a.txt", "deep a");
    top.write("tree/sub/deep/d.txt", "d");
    top.write("tree/other/b.txt", "other b");
    fsys::create_directory_symlink(tree(), elsewhere / "link");
    const std::string before = tree_state(tree());
    std::vector<fsys::path> roots;
    for (const std::string& text : c.roots) roots.push_back(fsys::path(spelled(text)));

    auto run = run_deorganize(roots, sessions.path(), cancel, events);
    ASSERT_TRUE(run) << format_app_error(run.error());
    const DeorganizeSummary& summary = run->summary;

    EXPECT_EQ(file_contents(tree()), "a (1).txt=deep a,a.txt=top a,b (1).txt=other b,b.txt=top b,c.txt=c,d.txt=d");
    EXPECT_EQ(tree_state(tree()).find("sub"), std::string::npos) << tree_state(tree());
    EXPECT_EQ(summary.total_files_found, 4u);
    EXPECT_EQ(summary.files_moved, 4u);
    EXPECT_EQ(summary.files_failed, 0u);
    EXPECT_EQ(summary.files_skipped, 0u);
    EXPECT_EQ(summary.renamed_collisions, 2u);
    EXPECT_EQ(summary.empty_dirs_removed, 3u);
    EXPECT_EQ(lines_of_level(summary, "error"), std::vector<std::string>{});
    EXPECT_EQ(lines_of_level(summary, "warn").size(), 2u);  // the two name conflicts, once each
    // The folder the files went to is the one the run and its journal name.
    const std::string kept = spelled(c.kept);
    EXPECT_EQ(summary.root_folder, kept);
    EXPECT_EQ(run->journal.meta.roots, std::vector<std::string>{kept});
    EXPECT_EQ(run->journal.meta.output_root, kept);
    // Every other spelling is told once, as a folder taken with the kept one.
    const std::vector<std::string> info = lines_of_level(summary, "info");
    std::vector<std::string> told;
    for (const std::string& line : info) {
      if (line.starts_with("\u2139\ufe0f ")) told.push_back(line.substr(std::string("\u2139\ufe0f ").size()));
    }
    std::vector<std::string> expected_told;
    for (const std::string& line : c.told) expected_told.push_back(spelled(line));
    EXPECT_EQ(told, expected_told);
    EXPECT_EQ(std::count_if(info.begin(), info.end(),
                            [](const std::string& line) { return line.find("Indexed") != std::string::npos; }),
              1);

    auto undone = undo_worker(sessions.path(), summary.session_id, std::nullopt, events);
    ASSERT_TRUE(undone) << format_app_error(undone.error());
    EXPECT_EQ(undone->failed, 0u);
    EXPECT_EQ(tree_state(tree()), before);
  }
}

// A folder inside another one that the outer walk never enters (a
// protected folder, a folder reached only through a link) is deorganized
// on its own, into itself.
TEST_F(OverlappingRoots, AFolderTheOuterWalkDoesNotEnterKeepsItsOwnRun) {
  top.write("tree/a.txt", "top a");
  top.write("tree/sub/b.txt", "b");
  top.write("tree/.git/x/y/c.txt", "c");
  elsewhere.write("outside/deep/d.txt", "d");
  fsys::create_directory_symlink(elsewhere / "outside", tree() / "link");
  const std::vector<fsys::path> roots = {tree() / ".git/x", tree(), tree() / "link/"};

  auto run = run_deorganize(roots, sessions.path(), cancel, events);
  ASSERT_TRUE(run) << format_app_error(run.error());
  const DeorganizeSummary& summary = run->summary;
  EXPECT_EQ(file_contents(tree()), ".git/x/c.txt=c,a.txt=top a,b.txt=b");
  EXPECT_EQ(file_contents(elsewhere / "outside"), "d.txt=d");
  EXPECT_TRUE(fsys::is_symlink(tree() / "link"));
  EXPECT_EQ(summary.total_files_found, 3u);
  EXPECT_EQ(summary.files_moved, 3u);
  EXPECT_EQ(summary.files_failed, 0u);
  EXPECT_EQ(summary.root_folder, roots[0].string() + "; " + roots[1].string() + "; " + roots[2].string());
}

}  // namespace
}  // namespace ordanex
