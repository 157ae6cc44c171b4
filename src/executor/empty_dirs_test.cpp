/*
 * Tests remove_empty_dirs on real temporary trees and on a FaultyFileSystem that fails or counts
 * chosen calls, judging the result by the tree that is left. Tests preview_empty_dirs through a
 * fixture that installs a plan into an AppState. One test runs the preview, then carries out the
 * moves and the removal on the same tree, and compares the two results.
 */
#include "executor/empty_dirs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fs/faulty_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace stdfs = std::filesystem;

// Every folder and file below `top` (links not followed), as paths relative to it.
std::set<std::string> tree_of(const stdfs::path& top) {
  std::set<std::string> entries;
  // A top folder that was removed whole gives an empty set instead of a directory iteration over a
  // missing path.
  if (!stdfs::exists(stdfs::symlink_status(top))) return entries;
  for (const auto& entry : stdfs::recursive_directory_iterator(top)) {
    // Folders get a trailing "/" so they differ from files. is_directory follows links, so a link
    // to a folder is checked with is_symlink and listed without "/".
    entries.insert(entry.path().lexically_relative(top).string() +
                   (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
  }
  return entries;
}

TEST(RemoveEmptyDirs, RemovesEveryEmptyFolderButNoFileLinkOrProtectedFolder) {
  testing::TempDir dir;
  const auto root = dir / "root";
  for (const char* folder :
       {"root/a", "root/b/c/d", "root/e/f", "root/g/h", "root/Organized/Images", "root/Organized2", "outside/empty"}) {
    stdfs::create_directories(dir / folder);
  }
  dir.write("root/e/f/deep.txt", "stays");
  // Had the walk entered this link, it would remove outside/empty; the check on that folder below
  // proves it did not.
  stdfs::create_directory_symlink(dir / "outside", root / "link-to-outside");  // holds an empty folder
  stdfs::create_directories(root / "i");
  stdfs::create_directory_symlink(dir / "outside/empty", root / "i/only-a-link");
  // lstat sees a link here, not a folder, so it is neither entered nor removed.
  stdfs::create_symlink(dir / "gone", root / "dangling");
  FaultyFileSystem fs;

  // The protected folder is named with a trailing "/" and a "." component.
  const std::uint64_t removed = remove_empty_dirs(root, {root.string() + "/./Organized/"}, fs);

  EXPECT_EQ(removed, 7u);  // a, b, b/c, b/c/d, g, g/h and Organized2, which only starts like the protected name
  // "i/" stays because its only entry is a link, which keeps it from being empty.
  EXPECT_EQ(tree_of(root), (std::set<std::string>{"Organized/", "Organized/Images/", "dangling", "e/", "e/f/",
                                                  "e/f/deep.txt", "i/", "i/only-a-link", "link-to-outside"}));
  EXPECT_TRUE(stdfs::is_directory(dir / "outside/empty"));
  // Zero unlink and rename calls show the walk removed everything by rmdir alone.
  EXPECT_EQ(fs.calls(FsOp::kUnlink), 0);
  EXPECT_EQ(fs.calls(FsOp::kRename), 0);
}

TEST(RemoveEmptyDirs, TheTopFolderGoesWhenItEndsUpEmpty) {
  testing::TempDir dir;
  stdfs::create_directories(dir / "root/x/y");
  // x/y, x and root itself: 3.
  EXPECT_EQ(remove_empty_dirs(dir / "root", {}), 3u);
  EXPECT_FALSE(stdfs::exists(dir / "root"));
}

TEST(RemoveEmptyDirs, ProtectionIsByWholeComponents) {
  struct Case {
    const char* name;
    std::vector<std::string> protected_dirs;  // relative to the temp folder; "" stays empty
    std::uint64_t removed;
    std::set<std::string> left;
  };
  // The tree is Docs/old, Docs and Docsx below root. Protecting Docs leaves Docs/old and Docs,
  // removes Docsx and keeps root, which still holds Docs: 1.
  const Case cases[] = {
      {"nothing protected", {}, 4, {}},
      {"the top folder", {"root"}, 0, {"Docs/", "Docs/old/", "Docsx/"}},
      {"a folder", {"root/Docs"}, 1, {"Docs/", "Docs/old/"}},
      {"a name prefix is not a folder", {"root/Doc"}, 4, {}},
      {"letter case counts", {"root/docs"}, 4, {}},
      {"a folder inside", {"root/Docs/old"}, 1, {"Docs/", "Docs/old/"}},
      {"an empty path protects everything", {""}, 0, {"Docs/", "Docs/old/", "Docsx/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    stdfs::create_directories(dir / "root/Docs/old");
    stdfs::create_directories(dir / "root/Docsx");
    std::vector<stdfs::path> protected_dirs;
    // "" stays an empty path; dir / "" would name the temp folder instead.
    for (const auto& p : c.protected_dirs) protected_dirs.push_back(p.empty() ? stdfs::path() : dir / p);
    EXPECT_EQ(remove_empty_dirs(dir / "root", protected_dirs), c.removed);
    EXPECT_EQ(tree_of(dir / "root"), c.left);
  }
}

TEST(RemoveEmptyDirs, AFolderThatFailsCountsNothingAndTheRestGoesOn) {
  testing::TempDir dir;
  const auto root = dir / "root";
  for (const char* folder : {"root/a/stuck", "root/b", "root/c/unlisted/x"}) stdfs::create_directories(dir / folder);
  FaultyFileSystem fs;
  fs.fail_matching(
      FsOp::kRmdir, [&](const stdfs::path& p) { return p == root / "a/stuck"; }, EBUSY);
  fs.fail_matching(
      FsOp::kListDir, [&](const stdfs::path& p) { return p == root / "c/unlisted"; }, EACCES);

  // a/stuck refuses rmdir, so a is not empty. c/unlisted cannot be listed and counts 0, so c is
  // not empty. Only b goes, and root, still holding a and c, stays.
  EXPECT_EQ(remove_empty_dirs(root, {}, fs), 1u);  // only b
  EXPECT_EQ(tree_of(root), (std::set<std::string>{"a/", "a/stuck/", "c/", "c/unlisted/", "c/unlisted/x/"}));
  EXPECT_EQ(remove_empty_dirs(dir / "missing", {}), 0u);
  dir.write("file", "x");
  // A top that is a file is not a folder, so lstat ends the walk at once and the file keeps its
  // content.
  EXPECT_EQ(remove_empty_dirs(dir / "file", {}), 0u);
  EXPECT_EQ(dir.read("file"), "x");
}

TEST(RemoveEmptyDirs, ATopFolderThatIsALinkIsLeftAlone) {
  testing::TempDir dir;
  stdfs::create_directories(dir / "real/empty");
  stdfs::create_directory_symlink(dir / "real", dir / "link");
  // lstat of the top sees a link, so real/empty survives although it is empty.
  EXPECT_EQ(remove_empty_dirs(dir / "link", {}), 0u);
  EXPECT_TRUE(stdfs::is_directory(dir / "real/empty"));
}

// Each folder is announced, with its mode, while it still stands; a refusal
// keeps it and ends the walk.
TEST(RemoveEmptyDirs, EachFolderIsAnnouncedBeforeItGoesAndARefusalEndsTheWalk) {
  struct Case {
    const char* name;
    std::size_t refused;  // the announcement refused (1-based); 0: none
    std::uint64_t removed;
  };
  // The walk goes innermost first: b, a, root. Refusing the second keeps a and root and leaves
  // only b removed.
  const Case cases[] = {{"all accepted", 0, 3}, {"the first refused", 1, 0}, {"the second refused", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    stdfs::create_directories(dir / "root/a/b");
    // Distinct modes per folder show that each RemovedDir carries its own folder's permission
    // bits.
    ASSERT_EQ(::chmod((dir / "root/a/b").c_str(), 0705), 0);
    ASSERT_EQ(::chmod((dir / "root/a").c_str(), 0750), 0);
    ASSERT_EQ(::chmod((dir / "root").c_str(), 0711), 0);
    std::vector<RemovedDir> announced;
    std::vector<RemovedDir> removed;
    const auto announce = [&](const RemovedDir& folder) {
      EXPECT_TRUE(stdfs::is_directory(folder.path)) << folder.path;
      announced.push_back(folder);
      // False exactly at the refused call. With refused 0 this never happens, since the count is
      // at least 1 by then.
      return announced.size() != c.refused;
    };
    EXPECT_EQ(remove_empty_dirs(dir / "root", {}, real_file_system(), &removed, announce), c.removed);
    const std::vector<RemovedDir> all = {
        {(dir / "root/a/b").string(), 0705}, {(dir / "root/a").string(), 0750}, {(dir / "root").string(), 0711}};
    // What was removed is the first c.removed folders of the innermost-first order.
    EXPECT_EQ(removed, std::vector<RemovedDir>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.removed)));
    // No folder is announced after the refusal.
    EXPECT_EQ(announced.size(), c.refused == 0 ? all.size() : c.refused);
    if (c.refused != 0) {
      EXPECT_TRUE(stdfs::is_directory(all[c.refused - 1].path));
    }
  }
}

// A plan over `roots` that moves (or copies) the given sources.
class PreviewEmptyDirs : public ::testing::Test {
 protected:
  AppState state_ = make_app_state(AppPaths{}, AppSettings{});
  testing::TempDir dir_;

  void set_plan(std::vector<std::string> roots, std::string output_root,
                const std::vector<std::pair<std::string, bool>>& sources) {
    OrganizationPlan plan;
    plan.roots = std::move(roots);
    plan.output_root = std::move(output_root);
    for (const auto& [source, included] : sources) {
      PlanItem item;
      // Items are indexed by their position in the plan.
      item.index = plan.items.size();
      item.source_path = source;
      item.included = included;
      plan.items.push_back(std::move(item));
    }
    // Becomes the current plan that preview_empty_dirs reads.
    replace_plan(state_, std::make_shared<const OrganizationPlan>(std::move(plan)));
  }
  std::string p(std::string_view relative) const { return (dir_ / relative).string(); }
};

TEST_F(PreviewEmptyDirs, PredictsTheFoldersLeftWithoutAFile) {
  for (const char* folder : {"r/Organized/Images", "r/nested/other", "r2/x"}) stdfs::create_directories(dir_ / folder);
  for (const char* file : {"r/readme.txt", "r/docs/a.pdf", "r/docs2/b.pdf", "r/docs2/keep.txt", "r/Mixed/Case.TXT",
                           "r/excluded/e.txt", "r/nested/sub/x.txt", "r/nested/other/y.txt",
                           "r/Organized/Images/old.jpg", "r2/x/only.txt", "elsewhere/z.txt"}) {
    dir_.write(file, "x");
  }
  // Two output roots joined by the separator; only the first, r/Organized, is protected, so
  // Images/old.jpg's folders are no candidates.
  set_plan({p("r"), p("r2")}, p("r/Organized") + " \xC2\xB7 " + p("r2/Organized"),
           {{p("r/docs/a.pdf"), true},
            {p("r/docs2/b.pdf"), true},
            {p("r/mixed/case.txt"), true},  // letter case does not matter for what remains
            {p("r/excluded/e.txt"), false},
            {p("r/nested/sub/x.txt"), true},
            {p("r/Organized/Images/old.jpg"), true},
            {p("r2/x/only.txt"), true},
            {p("elsewhere/z.txt"), true}});

  auto preview = preview_empty_dirs(state_);

  ASSERT_TRUE(preview) << format_app_error(preview.error());
  // "nested" keeps other/y.txt but holds no file directly: predicted.
  EXPECT_EQ(*preview, (std::vector<std::string>{p("r/docs"), p("r/mixed"), p("r/nested"), p("r/nested/sub"), p("r2"),
                                                p("r2/x")}));
}

TEST_F(PreviewEmptyDirs, AgreesWithTheRemovalOnTheSameTree) {
  for (const char* file : {"r/keep.txt", "r/a/b/c/1.txt", "r/a/b/2.txt", "r/a/3.txt", "r/d/4.txt", "r/d/e/5.txt",
                           "r/f/6.txt", "r/f/kept.txt"}) {
    dir_.write(file, "x");
  }
  std::vector<std::pair<std::string, bool>> sources;
  for (const char* file : {"r/a/b/c/1.txt", "r/a/b/2.txt", "r/d/4.txt", "r/d/e/5.txt", "r/f/6.txt"}) {
    sources.push_back({p(file), true});
  }
  sources.push_back({p("r/a/3.txt"), false});
  set_plan({p("r")}, p("out"), sources);

  auto preview = preview_empty_dirs(state_);
  ASSERT_TRUE(preview);

  // Carry the moves out, then clean up as the run does.
  stdfs::create_directories(dir_ / "out");
  for (const auto& [source, included] : sources) {
    // Only included items move; a/3.txt, f/kept.txt and keep.txt stay in r.
    if (included) stdfs::rename(source, dir_ / "out" / stdfs::path(source).filename());
  }
  const auto before = tree_of(dir_ / "r");
  // out lies outside r; protecting it mirrors how the run calls the removal.
  remove_empty_dirs(dir_ / "r", {dir_ / "out"});
  const auto after = tree_of(dir_ / "r");
  std::vector<std::string> removed;
  for (const auto& entry : before) {
    // The files were moved before the first listing, so only folders disappear; the trailing "/"
    // is cut to match the preview's texts.
    if (!after.contains(entry)) removed.push_back(p("r/" + entry.substr(0, entry.size() - 1)));
  }
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(*preview, removed);
  // a keeps 3.txt and f keeps kept.txt, so neither goes, and r keeps keep.txt.
  EXPECT_EQ(removed, (std::vector<std::string>{p("r/a/b"), p("r/a/b/c"), p("r/d"), p("r/d/e")}));
}

TEST_F(PreviewEmptyDirs, CopyAnEmptyOutputRootOrNoIncludedItemGiveNothing) {
  dir_.write("r/a/1.txt", "x");
  set_plan({p("r")}, p("out"), {{p("r/a/1.txt"), true}});
  // r is predicted because it holds only the folder a, no file directly.
  ASSERT_EQ(preview_empty_dirs(state_).value(), (std::vector<std::string>{p("r"), p("r/a")}));

  state_.settings->lock()->operation = FileOperation::kCopy;
  EXPECT_EQ(preview_empty_dirs(state_).value(), std::vector<std::string>{});
  state_.settings->lock()->operation = FileOperation::kMove;

  set_plan({p("r")}, "", {{p("r/a/1.txt"), true}});
  // An empty output root gives an empty protected text, which every candidate lies within, so none
  // is predicted.
  EXPECT_EQ(preview_empty_dirs(state_).value(), std::vector<std::string>{});

  set_plan({p("r")}, p("out"), {{p("r/a/1.txt"), false}});
  // No included item means no source, which ends the preview before any listing.
  EXPECT_EQ(preview_empty_dirs(state_).value(), std::vector<std::string>{});
  EXPECT_TRUE(stdfs::exists(dir_ / "r/a/1.txt"));
}

TEST_F(PreviewEmptyDirs, UnreadableFoldersArePredicted) {
  dir_.write("r/a/1.txt", "x");
  dir_.write("r/a/stays.txt", "x");
  dir_.write("r/b/2.txt", "x");
  dir_.write("r/b/stays.txt", "x");
  set_plan({p("r")}, p("out"), {{p("r/a/1.txt"), true}, {p("r/b/2.txt"), true}});
  FaultyFileSystem fs;
  // Candidate b cannot be listed: predicted although a file stays in it.
  fs.fail_matching(
      FsOp::kListDir, [&](const stdfs::path& path) { return path == dir_ / "r/b"; }, EACCES);
  // The walk of the root fails too, so nothing counts as remaining: a is predicted as well.
  EXPECT_EQ(preview_empty_dirs(state_, fs).value(), (std::vector<std::string>{p("r"), p("r/a"), p("r/b")}));
}

// No plan was set in this fixture, so current_plan finds none.
TEST_F(PreviewEmptyDirs, WithoutAPlanFailsWithNoActivePlan) {
  auto preview = preview_empty_dirs(state_);
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error(), AppError(errors::NoActivePlan{}));
}

}  // namespace
}  // namespace ordanex
