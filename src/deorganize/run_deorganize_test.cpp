/*
 * Tests of run_deorganize on real temporary trees: each test builds folders in a TempDir, runs
 * through the fixture (journal into a second TempDir, events into a RecordingEventSink), then
 * checks the tree, the summary's counters and log lines, the events sent and the journal saved. A
 * FaultyFileSystem stands before chosen calls to vanish a file, fail a rename with an errno, set
 * the cancel flag, throw, or end the process. A forked child lets a run die part way, so
 * recover_interrupted_journals and undo_worker can be checked on what it left. Several tests end
 * with an undo and compare tree_state with the tree before the run.
 */
#include "deorganize/run_deorganize.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/time.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"
#include "undo/tree_state_testing.hpp"
#include "undo/undo_worker.hpp"

namespace ordanex {
namespace {

using testing::TempDir;
using tree_testing::file_contents;
using tree_testing::tree_state;

namespace fsys = std::filesystem;

// Joins level and message with one space, so a single vector comparison checks both, e.g. "info 🧹
// Cleaning up emptied subdirectories...".
std::vector<std::string> messages(const DeorganizeSummary& summary) {
  std::vector<std::string> texts;
  for (const DeorganizeLogLine& line : summary.logs) texts.push_back(line.level + " " + line.message);
  return texts;
}

// A plain text prefix test with "/" appended: the folder itself is not under itself, and "r2/x" is
// not under "r". A path spelled differently (a trailing slash, "..") would not match.
bool under(const fsys::path& path, const fsys::path& folder) {
  const std::string text = path.string();
  return text.starts_with(folder.string() + "/");
}

// Each test gets a fresh tree and sessions folder; cancel starts false and a test may set or clear
// it between runs.
struct DeorganizeFixture : ::testing::Test {
  TempDir tree;
  TempDir sessions;
  RecordingEventSink events;
  std::atomic<bool> cancel{false};

  // The real file system by default; tests pass a FaultyFileSystem to inject faults. The clock and
  // own folders stay at their defaults.
  Result<DeorganizeRun> run(const std::vector<fsys::path>& roots, FileSystem& fs = real_file_system()) {
    return run_deorganize(roots, sessions.path(), cancel, events, fs);
  }
  std::string root() const { return tree.path().string(); }
};

using Deorganize = DeorganizeFixture;

TEST_F(Deorganize, MovesANestedFileUpUnderAFreeNameAndTellsEachStep) {
  tree.write("a.txt", "top");
  tree.write("sub/deep/a.txt", "x");
  // These modes must come back in the journal's removed folders, checked at the end of this test.
  fsys::permissions(tree / "sub", fsys::perms(0750));
  fsys::permissions(tree / "sub/deep", fsys::perms(0700));
  auto result = run({tree.path()});
  ASSERT_TRUE(result) << format_app_error(result.error());
  const DeorganizeSummary& summary = result->summary;

  EXPECT_EQ(file_contents(tree.path()), "a (1).txt=x,a.txt=top");
  EXPECT_FALSE(fsys::exists(tree / "sub"));
  std::vector<std::string> lines = messages(summary);
  // Nine fixed lines plus the closing success line, which is checked apart because it ends with
  // the elapsed time.
  ASSERT_EQ(lines.size(), 10u);
  std::string last = lines.back();
  lines.pop_back();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "info \U0001f50d Starting Deorganize scan on 1 folder(s): " + root(),
                       "info \U0001f6e1\ufe0f Indexed 2 existing item(s) in '" + root() +
                           "' to avoid filename conflicts",
                       "warn \u26a0\ufe0f Name conflict for 'a.txt' in '" + root() +
                           "' \u279c Safely disambiguated to 'a (1).txt'",
                       "info \U0001f4c1 Discovered 2 subfolder(s) containing 1 nested file(s) across 1 folder(s) to "
                       "relocate",
                       "info \U0001f680 Starting relocation of 1 file(s) to respective root folder(s)...",
                       "action \U0001f504 [1/1] Moved 'a.txt' \u279c 'a (1).txt' (1 B) [renamed from 'a.txt']",
                       "info \U0001f9f9 Cleaning up emptied subdirectories...",
                       "info   Removed empty subfolder: '" + root() + "/sub/deep'",
                       "info   Removed empty subfolder: '" + root() + "/sub'",
                   }));
  // Only the shape of the duration is fixed: digits, a dot, exactly two decimals, then "s".
  EXPECT_TRUE(std::regex_match(last, std::regex("success \u2705 Deorganize complete: 1 file\\(s\\) moved \\(1 B\\), 2 "
                                                "empty folder\\(s\\) removed, 1 collision\\(s\\) disambiguated in "
                                                "[0-9]+\\.[0-9]{2}s")))
      << last;
  // Timestamps are wall-clock HH:MM:SS.mmm; the regex lets the hour's first digit run only from 0
  // to 2.
  for (const DeorganizeLogLine& line : summary.logs) {
    EXPECT_TRUE(std::regex_match(line.timestamp, std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}")))
        << line.timestamp;
  }

  // Every line went out as an event, in order, and the file's progress after its line.
  std::vector<std::string> sent;
  std::vector<std::string> progress;
  // Every event not named as a log line is taken as progress; the run sends one report for its one
  // file, since the caller sends the opening and "done" reports.
  for (const auto& event : events.events()) {
    (event.name == "quorvane://deorganize-log" ? sent : progress).push_back(event.payload);
  }
  std::vector<std::string> kept;
  for (const auto& line : summary.logs) kept.push_back(serialize_deorganize_log_line(line));
  EXPECT_EQ(sent, kept);
  EXPECT_EQ(progress,
            std::vector<std::string>{R"({"phase":"deorganize","processed":1,"total":1,"current":"a.txt","failed":0})"});

  EXPECT_EQ(summary.total_files_found, 1u);
  EXPECT_EQ(summary.files_moved, 1u);
  EXPECT_EQ(summary.total_bytes, 1u);
  EXPECT_EQ(summary.empty_dirs_removed, 2u);
  EXPECT_EQ(summary.renamed_collisions, 1u);
  EXPECT_EQ(summary.root_folder, root());
  // Fields in order: final name, source, destination, size in bytes, size as text, and whether the
  // file was renamed.
  EXPECT_EQ(summary.moved_items, (std::vector<MovedItem>{{"a (1).txt", root() + "/sub/deep/a.txt",
                                                           root() + "/a (1).txt", 1, "1 B", true}}));

  // The journal was saved and lists the move and the removed folders.
  ASSERT_TRUE(result->journal_path);
  // Loading from disk and comparing with the returned journal checks that what was saved equals
  // what the run holds in memory.
  auto journal = load_session_journal(sessions.path(), summary.session_id);
  ASSERT_TRUE(journal);
  EXPECT_EQ(*journal, result->journal);
  // Source, destination, a plain rename and size 1; the destination fields are read back from the
  // moved file so the comparison needs no knowledge of when the run made it.
  JournalEntry moved{root() + "/sub/deep/a.txt", root() + "/a (1).txt", TransferKind::kRename, 1, std::nullopt, false};
  struct stat there {};
  ASSERT_EQ(::lstat((root() + "/a (1).txt").c_str(), &there), 0);
  moved.destination_inode = there.st_ino;  // the file it left there, and when it was made
  moved.destination_born_ns = real_file_system().lstat_born(root() + "/a (1).txt")->born_ns;
  moved.destination_size = static_cast<std::uint64_t>(there.st_size);  // and its size and time
  moved.destination_modified_ns = nanoseconds_of(there.st_mtim);
  EXPECT_EQ(journal->entries, std::vector<JournalEntry>{moved});
  // Removed, not created: undo makes them again with their modes.
  EXPECT_TRUE(journal->created_dirs.empty());
  // Longest path first, so "sub/deep" comes before "sub", each with the mode set at the start of
  // the test.
  EXPECT_EQ(journal->removed_dirs, (std::vector<RemovedDir>{{root() + "/sub/deep", 0700}, {root() + "/sub", 0750}}));
  EXPECT_EQ(journal->meta.roots, std::vector<std::string>{root()});
  EXPECT_EQ(journal->meta.output_root, root());
  EXPECT_EQ(journal->meta.file_count, 1u);
  EXPECT_EQ(journal->meta.operation, FileOperation::kMove);
}

// Numbers are given per root and name, counting names already in the root and names given earlier
// in the same run.
TEST_F(Deorganize, CollisionsAreNumberedWithinEachRoot) {
  tree.write("r/README", "root readme");
  tree.write("r/.gitignore", "root ignore");
  tree.write("r/archive.tar.gz", "root archive");
  // The root's "Photos" folder counts as a taken name for "x/photos" because names are compared in
  // any case.
  tree.write("r/Photos/keep.txt", "k");  // a subfolder whose name a file will want
  tree.write("r/x/README", "1");
  tree.write("r/x/.gitignore", "2");
  tree.write("r/x/archive.tar.gz", "3");
  tree.write("r/x/photos", "4");
  tree.write("r/x/a.txt", "a1");
  tree.write("r/y/a.txt", "a2");
  tree.write("r/z/q/a.txt", "a3");
  auto result = run({tree / "r"});
  ASSERT_TRUE(result);
  // The three a.txt land as a.txt, a (1).txt and a (2).txt in walk order.
  std::vector<std::string> a_names;
  for (const MovedItem& item : result->summary.moved_items) {
    if (item.file_name.starts_with("a") && item.file_name.ends_with(".txt")) {
      a_names.push_back(item.file_name);
    }
  }
  // Walk order is x, y, then z/q, so x's file keeps the plain name and the others take (1) and
  // (2).
  EXPECT_EQ(a_names, (std::vector<std::string>{"a.txt", "a (1).txt", "a (2).txt"}));
  EXPECT_EQ(tree.read("r/README (1)"), "1");
  // A leading-dot name gets its number at the end: ".gitignore (1)".
  EXPECT_EQ(tree.read("r/.gitignore (1)"), "2");
  // The number goes before the last extension only: "archive.tar.gz" becomes "archive.tar (1).gz".
  EXPECT_EQ(tree.read("r/archive.tar (1).gz"), "3");
  EXPECT_EQ(tree.read("r/photos (1)"), "4");
  EXPECT_EQ(tree.read("r/README"), "root readme");
  // Six renames: README, .gitignore, archive.tar.gz, photos, and the two later a.txt files.
  EXPECT_EQ(result->summary.renamed_collisions, 6u);
}

TEST_F(Deorganize, LeavesLinksProtectedFoldersAndTopLevelFilesAlone) {
  tree.write("r/top.txt", "t");
  tree.write("r/sub/target.txt", "moved");
  tree.write("elsewhere/outside/deep.txt", "o");
  fsys::create_directory_symlink(tree / "elsewhere", tree / "r/sub/folder-link");
  fsys::create_directories(tree / "r/links");
  fsys::create_symlink(tree / "r/sub/target.txt", tree / "r/links/deep-file-link");
  // Names matched as protected, including a second case of ".git" and a trash folder with a
  // numeric suffix.
  const char* protected_dirs[] = {".git", ".GIT", "$Recycle.Bin", "System Volume Information", "lost+found",
                                  ".Trash", ".Trash-1000"};
  for (const char* name : protected_dirs) tree.write(std::string("r/") + name + "/inner/kept.txt", "p");
  tree.write("r/nested/.git/config", "c");  // also below the first level
  tree.write("r/.Trash-x/moved.txt", "m");    // not a trash folder: no uid after the dash
  const std::string before_protected = file_contents(tree / "r/.git");

  auto result = run({tree / "r"});
  ASSERT_TRUE(result);
  EXPECT_EQ(tree.read("r/top.txt"), "t");
  EXPECT_EQ(tree.read("r/target.txt"), "moved");
  EXPECT_EQ(tree.read("r/moved.txt"), "m");
  EXPECT_EQ(tree.read("elsewhere/outside/deep.txt"), "o");
  EXPECT_FALSE(fsys::exists(tree / "r/deep.txt"));
  EXPECT_TRUE(fsys::is_symlink(tree / "r/sub/folder-link"));
  EXPECT_TRUE(fsys::is_symlink(tree / "r/links/deep-file-link"));
  for (const char* name : protected_dirs) {
    EXPECT_EQ(tree.read(std::string("r/") + name + "/inner/kept.txt"), "p") << name;
  }
  EXPECT_EQ(tree.read("r/nested/.git/config"), "c");
  // Only sub/target.txt and .Trash-x/moved.txt are found: files inside protected folders, behind a
  // folder link, and links themselves are not counted.
  EXPECT_EQ(result->summary.total_files_found, 2u);
  // sub and links still hold their links; nested holds .git.
  EXPECT_TRUE(fsys::exists(tree / "r/sub"));
  EXPECT_TRUE(fsys::exists(tree / "r/nested"));
  EXPECT_FALSE(fsys::exists(tree / "r/.Trash-x"));
}

// A folder chosen through a link to it (Pictures kept on another disk) is
// the folder it leads to: its nested files come up to that folder, and the
// run and its journal name it. A link below it is still not entered.
TEST_F(Deorganize, AFolderChosenThroughALinkIsTheFolderItLeadsTo) {
  tree.write("disk/Pictures/top.jpg", "t");
  tree.write("disk/Pictures/2024/trip/a.jpg", "a");
  tree.write("elsewhere/deep/b.jpg", "b");
  fsys::create_directory_symlink(tree / "elsewhere", tree / "disk/Pictures/2024/elsewhere-link");
  fsys::create_directories(tree / "home");
  fsys::create_directory_symlink(tree / "disk/Pictures", tree / "home/Pictures");

  auto result = run({tree / "home/Pictures"});
  ASSERT_TRUE(result) << format_app_error(result.error());
  // The folder the link leads to; the summary and the journal name it, not the spelling through
  // "home".
  const std::string real = root() + "/disk/Pictures";
  EXPECT_EQ(tree.read("disk/Pictures/a.jpg"), "a");
  EXPECT_EQ(tree.read("disk/Pictures/top.jpg"), "t");
  EXPECT_EQ(tree.read("elsewhere/deep/b.jpg"), "b");
  // b.jpg lies behind a link inside the chosen folder, so it stays where it is.
  EXPECT_FALSE(fsys::exists(tree / "disk/Pictures/b.jpg"));
  EXPECT_TRUE(fsys::is_symlink(tree / "disk/Pictures/2024/elsewhere-link"));
  EXPECT_TRUE(fsys::is_symlink(tree / "home/Pictures"));
  EXPECT_EQ(result->summary.files_moved, 1u);
  EXPECT_EQ(result->summary.root_folder, real);
  EXPECT_EQ(result->journal.meta.roots, std::vector<std::string>{real});
  ASSERT_EQ(result->journal.entries.size(), 1u);
  // Journal paths go through the real folder, so undo does not depend on the link still existing.
  EXPECT_EQ(result->journal.entries[0].source_path, real + "/2024/trip/a.jpg");
  EXPECT_EQ(result->journal.entries[0].destination_path, real + "/a.jpg");
}

TEST_F(Deorganize, BadRootsFailBeforeAnythingIsSaidOrTouched) {
  tree.write("file.txt", "f");
  tree.write("real/sub/a.txt", "a");
  fsys::create_symlink(tree / "file.txt", tree / "file-link");
  struct Case {
    const char* name;
    std::vector<fsys::path> roots;
    const char* code;
    std::string message;
  };
  // The first root is valid, yet the missing second one fails the whole run before the first is
  // touched.
  const std::vector<Case> cases = {
      {"no folder", {}, "INVALID_INPUT", "Invalid input: No folder specified for deorganizing"},
      {"a missing folder", {tree / "real", tree / "missing"}, "PATH_NOT_FOUND", "Path not found: " + root() + "/missing"},
      {"a file", {tree / "file.txt"}, "NOT_A_DIRECTORY", "Path is not a directory: " + root() + "/file.txt"},
      {"a link to a file", {tree / "file-link"}, "NOT_A_DIRECTORY", "Path is not a directory: " + root() + "/file-link"},
      // Its journal could not be played back: undo takes no relative path.
      {"a relative path, although the process stands where it exists", {"real"}, "PATH_NOT_FOUND",
       "Path not found: real"},
  };
  // Moves the process into the tree for the loop, so a relative "real" would resolve there, and
  // returns to the old folder on scope exit, also when an ASSERT leaves early.
  struct StandIn {
    fsys::path was = fsys::current_path();
    explicit StandIn(const fsys::path& folder) { fsys::current_path(folder); }
    ~StandIn() { fsys::current_path(was); }
  } stand_in_tree(tree.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run(c.roots);
    ASSERT_FALSE(result);
    EXPECT_EQ(error_code(result.error()), c.code);
    EXPECT_EQ(format_app_error(result.error()), c.message);
  }
  // No event at all: every root check happens before the first log line is sent.
  EXPECT_TRUE(events.events().empty());
  // The valid folder of the failed cases kept its nested file.
  EXPECT_EQ(tree.read("real/sub/a.txt"), "a");
}

TEST_F(Deorganize, WithoutNestedFilesNothingMovesNothingIsRemovedAndNoJournalIsSaved) {
  tree.write("r/a.txt", "a");
  // Holds no file, so with nothing to move no clean-up runs and it stays.
  fsys::create_directories(tree / "r/empty/inner");
  auto result = run({tree / "r"});
  ASSERT_TRUE(result);
  EXPECT_EQ(messages(result->summary).back(),
            "info \u2728 No nested files found. All files are already directly inside their root directories.");
  EXPECT_EQ(result->summary.files_moved, 0u);
  EXPECT_EQ(result->summary.empty_dirs_removed, 0u);
  EXPECT_FALSE(result->summary.cancelled);
  EXPECT_FALSE(result->journal_path);
  EXPECT_TRUE(fsys::exists(tree / "r/empty/inner"));
  // No moves, so no journal file of any kind is written.
  EXPECT_TRUE(fsys::is_empty(sessions.path()));
}

TEST_F(Deorganize, ACancellationWhileScanningFailsAndOneWhileMovingStopsTheMoves) {
  tree.write("r/x/a.txt", "a");
  tree.write("r/y/b.txt", "b");
  tree.write("r/z/c.txt", "c");
  // Set before the run, so the scan sees it and the run fails as a whole.
  cancel = true;
  auto scanning = run({tree / "r"});
  ASSERT_FALSE(scanning);
  EXPECT_EQ(error_code(scanning.error()), "CANCELLED");
  // The last event sent carries the scan's cancellation line.
  EXPECT_EQ(events.events().back().payload.find("Operation cancelled by user during scan") != std::string::npos, true);
  EXPECT_TRUE(fsys::is_empty(sessions.path()));
  cancel = false;

  FaultyFileSystem faulty;
  // Sets the flag just before the first move under r; that move still finishes, and the other two
  // files are counted as skipped.
  faulty.add_rule(FaultRule{.op = FsOp::kRename,
                            .matches = [&](const FsCall& call) { return under(call.path, tree / "r"); },
                            .before = [&](const FsCall&) { cancel = true; }});
  auto moving = run({tree / "r"}, faulty);
  ASSERT_TRUE(moving);
  const DeorganizeSummary& summary = moving->summary;
  EXPECT_TRUE(summary.cancelled);
  EXPECT_EQ(summary.files_moved, 1u);
  EXPECT_EQ(summary.files_skipped, 2u);
  // Only the moved file's folder is emptied; the other two still hold their files.
  EXPECT_EQ(summary.empty_dirs_removed, 1u);  // the folder of the one moved file
  EXPECT_EQ(std::count_if(summary.logs.begin(), summary.logs.end(),
                          [](const DeorganizeLogLine& line) {
                            return line.message == "\u26a0\ufe0f Deorganize cancelled by user after moving 1 file(s)";
                          }),
            1);
  auto journal = load_session_journal(sessions.path(), summary.session_id);
  ASSERT_TRUE(journal);
  // The journal lists just the one move that happened before the stop.
  EXPECT_EQ(journal->entries.size(), 1u);
}

TEST_F(Deorganize, FailuresAreRecordedAndTheRunGoesOn) {
  tree.write("r/gone/a.txt", "a");
  tree.write("r/stuck/b.txt", "b");
  tree.write("r/far/c.txt", "c");
  FaultyFileSystem faulty;
  // a.txt vanishes after the scan; b.txt cannot be renamed; c.txt lies on
  // another file system and moves by a durable copy.
  faulty.add_rule(FaultRule{.op = FsOp::kRename,
                            .matches = [&](const FsCall& call) { return call.path == tree / "r/gone/a.txt"; },
                            .before = [&](const FsCall&) { fsys::remove(tree / "r/gone/a.txt"); }});
  faulty.fail_matching(FsOp::kRename, [&](const fsys::path& p) { return p == tree / "r/stuck/b.txt"; }, EIO);
  // A cross-device error makes the run fall back to a copy and delete, so c.txt still moves and
  // its journal entry records that kind.
  faulty.fail_matching(FsOp::kRename, [&](const fsys::path& p) { return p == tree / "r/far/c.txt"; }, EXDEV);
  auto result = run({tree / "r"}, faulty);
  ASSERT_TRUE(result);
  const DeorganizeSummary& summary = result->summary;
  EXPECT_EQ(summary.files_moved, 1u);
  EXPECT_EQ(summary.files_failed, 2u);
  EXPECT_EQ(summary.files_skipped, 0u);
  std::vector<std::string> codes;
  for (const OperationFailure& failure : summary.failures) codes.push_back(failure.code + " " + failure.source_path);
  // Sorted so the check does not depend on the order failures were recorded.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"IO_ERROR " + root() + "/r/stuck/b.txt",
                                             "NOT_FOUND " + root() + "/r/gone/a.txt"}));
  EXPECT_EQ(tree.read("r/c.txt"), "c");
  EXPECT_EQ(tree.read("r/stuck/b.txt"), "b");  // its folder stays with it
  // Failed moves leave no journal entry; only c.txt is recorded.
  ASSERT_EQ(result->journal.entries.size(), 1u);
  EXPECT_EQ(result->journal.entries[0].kind, TransferKind::kCopyDelete);
}

TEST_F(Deorganize, AFileThatAppearsAtTheTargetIsNeverReplaced) {
  tree.write("r/sub/a.txt", "mine");
  FaultyFileSystem faulty;
  // Writes the planned target before the rename, so the no-replace rename finds it taken and the
  // file goes to the next numbered name.
  faulty.run_before(FsOp::kRename, [&](const FsCall&) { tree.write("r/a.txt", "stranger"); });
  auto result = run({tree / "r"}, faulty);
  ASSERT_TRUE(result);
  EXPECT_EQ(tree.read("r/a.txt"), "stranger");
  EXPECT_EQ(tree.read("r/a (1).txt"), "mine");
  // Counted as a collision although the name was free at planning time.
  EXPECT_EQ(result->summary.renamed_collisions, 1u);
  EXPECT_TRUE(result->summary.moved_items.at(0).renamed);
}

// A file already numbered when the names were given, whose numbered name
// is then taken too, is still one renamed file.
TEST_F(Deorganize, AFileThatPassesOverSeveralNamesCountsAsOneCollision) {
  tree.write("r/a.txt", "top");
  tree.write("r/sub/a.txt", "mine");
  FaultyFileSystem faulty;
  // The planned "a (1).txt" is taken just before the move, so the file passes on to "a (2).txt".
  faulty.run_before(FsOp::kRename, [&](const FsCall&) { tree.write("r/a (1).txt", "stranger"); });
  auto result = run({tree / "r"}, faulty);
  ASSERT_TRUE(result);
  EXPECT_EQ(tree.read("r/a (1).txt"), "stranger");
  EXPECT_EQ(tree.read("r/a (2).txt"), "mine");
  // Still one, not two: a file counts once however many names it passes over.
  EXPECT_EQ(result->summary.renamed_collisions, 1u);
  EXPECT_EQ(result->summary.moved_items.at(0).file_name, "a (2).txt");
}

// A run that ends by an exception leaves a whole journal of every file it
// had moved, so undo finds them all without waiting for a recovery.
TEST_F(Deorganize, ARunEndingByAnExceptionSavesItsJournalWhole) {
  for (int i = 0; i < 4; ++i) tree.write("r/d/f" + std::to_string(i) + ".txt", "x");
  const std::string before = tree_state(tree.path());
  const fsys::path root = tree / "r";
  FaultyFileSystem faulty;
  // Skip 2 lets the first two matching renames through; the third throws before it runs.
  faulty.add_rule(FaultRule{.op = FsOp::kRename,
                            .skip = 2,
                            .matches = [&](const FsCall& call) { return under(call.path, root); },
                            .before = [](const FsCall&) { throw std::runtime_error("the disk went away"); }});
  // The exception leaves run_deorganize instead of becoming an error result.
  EXPECT_THROW((void)run({root}, faulty), std::runtime_error);

  const std::vector<SessionMeta> metas = list_session_metas(sessions.path());
  ASSERT_EQ(metas.size(), 1u);
  auto journal = load_session_journal(sessions.path(), metas[0].id);
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->entries.size(), 2u);
  // The count in the meta agrees with the entries, and no pending journal file is left behind.
  EXPECT_EQ(journal->meta.file_count, 2u);
  EXPECT_FALSE(fsys::exists(pending_journal_path(sessions.path(), metas[0].id)));

  auto undone = undo_worker(sessions.path(), metas[0].id, std::nullopt, events);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  // Both recorded moves are restored without a recovery step, and the tree matches its state
  // before the run.
  EXPECT_EQ(undone->restored, 2u);
  EXPECT_EQ(tree_state(tree.path()), before);
}

// Several roots, one inside another, collisions, links and protected
// folders: undo puts back exactly the tree that was there.
TEST_F(Deorganize, UndoRestoresTheTreeExactly) {
  tree.write("a/readme.txt", "a top");
  tree.write("a/docs/readme.txt", "a docs");
  tree.write("a/docs/2024/README.TXT", "a docs 2024");
  tree.write("a/inner/x.txt", "inner top");
  tree.write("a/inner/sub/y.txt", "inner nested");
  tree.write("a/inner/sub/deeper/readme.txt", "inner deeper");
  tree.write("a/.git/objects/o", "object");
  tree.write("b/photos/p.jpg", "photo");
  tree.write("b/photos/archive.tar.gz", "archive");
  tree.write("b/archive.tar.gz", "b archive");
  tree.write("b/keep/link-holder/real.txt", "real");
  // A relative link to a file; it must be neither moved nor followed.
  fsys::create_symlink("real.txt", tree / "b/keep/link-holder/alias");
  fsys::permissions(tree / "b/photos/p.jpg", fsys::perms::owner_read | fsys::perms::owner_write);
  // Folders the run removes come back with their modes, also those that
  // were empty before it.
  fsys::permissions(tree / "a/docs", fsys::perms(0750));
  fsys::permissions(tree / "b/photos", fsys::perms(0700));
  // Empty before the run, yet removed with its parent once the run cleans up; undo must make both
  // again with their modes.
  fsys::create_directories(tree / "b/empty/inner");
  fsys::permissions(tree / "b/empty", fsys::perms(0711));
  fsys::permissions(tree / "b/empty/inner", fsys::perms(0700));
  const std::string before = tree_state(tree.path());

  // "a/inner" lies inside "a", so its files move up into "a" rather than into "inner".
  auto result = run({tree / "a", tree / "a/inner", tree / "b"});
  ASSERT_TRUE(result);
  // Loose bounds: the point of this test is the exact restore after undo, not the counts.
  EXPECT_GT(result->summary.files_moved, 5u);
  EXPECT_GT(result->summary.renamed_collisions, 1u);
  EXPECT_NE(tree_state(tree.path()), before);

  auto undone = undo_worker(sessions.path(), result->summary.session_id, std::nullopt, events);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(undone->failed, 0u);
  EXPECT_EQ(tree_state(tree.path()), before);
}

// A process killed in the middle of a run leaves a journal that undo can
// play back once the interrupted journal is recovered.
TEST_F(Deorganize, AKilledRunLeavesAJournalWhoseUndoRestoresTheFiles) {
  // Twelve files spread over d0, d1 and d2, four in each.
  for (int i = 0; i < 12; ++i) tree.write("r/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt", "x");
  const std::string before = tree_state(tree.path());
  const fsys::path root = tree / "r";

  // The run goes in a child process so that ending it mid-run does not end the test.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    FaultyFileSystem faulty;
    // Five matching renames go through; before the sixth, _exit(0) ends the child with its journal
    // in whatever state the last checkpoint left.
    faulty.add_rule(FaultRule{.op = FsOp::kRename,
                              .skip = 5,
                              .matches = [&](const FsCall& call) { return under(call.path, root); },
                              .before = [](const FsCall&) { _exit(0); }});
    std::atomic<bool> never{false};
    RecordingEventSink sink;
    (void)run_deorganize({root}, sessions.path(), never, sink, faulty);
    // Exit status 3 would tell the parent the run finished instead of dying at the sixth move.
    _exit(3);  // not reached: the sixth move ends the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 0 shows the child ended at the rule and not by a crash or a finished run.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_NE(tree_state(tree.path()), before);

  // Recovery turns the one interrupted journal into a saved session that undo can load.
  EXPECT_EQ(recover_interrupted_journals(sessions.path()), 1u);
  const std::vector<SessionMeta> metas = list_session_metas(sessions.path());
  ASSERT_EQ(metas.size(), 1u);
  EXPECT_EQ(metas[0].reverted, false);
  auto undone = undo_worker(sessions.path(), metas[0].id, std::nullopt, events);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  // Exactly the five files moved before the kill are restored, which brings the tree back to its
  // state before the run.
  EXPECT_EQ(undone->restored, 5u) << undo_report_json(*undone);
  EXPECT_EQ(tree_state(tree.path()), before);
}

}  // namespace
}  // namespace ordanex
