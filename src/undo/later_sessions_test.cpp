// An undo acts only on the files its own session put in place, and sealed
// content always stays where some session's undo can open it: the runs of
// several sessions over the same places, undone as the failures tell.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "undo/tree_state_testing.hpp"
#include "undo/undo_entry.hpp"
#include "undo/undo_testing.hpp"

namespace ordanex {
namespace {

using executor_testing::plain_settings;
using executor_testing::plan_item;
using executor_testing::plan_of;
using tree_testing::content_of;
using tree_testing::file_contents;
using undo_testing::failure_texts;
using undo_testing::in_folder;
using undo_testing::run_keeping_journal;
using undo_testing::SealedRun;

namespace fsys = std::filesystem;

// Another disk while it lives: a tmpfs mounted at a fresh folder.
class OtherDisk {
 public:
  OtherDisk() { mounted_ = ::mount("ordanex-test", dir_.path().c_str(), "tmpfs", 0, "size=16m") == 0; }
  ~OtherDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  OtherDisk(const OtherDisk&) = delete;
  OtherDisk& operator=(const OtherDisk&) = delete;
  bool mounted() const { return mounted_; }
  fsys::path operator/(std::string_view name) const { return dir_ / name; }

 private:
  testing::TempDir dir_;
  bool mounted_ = false;
};

// A later run moves a file holding `content` from `from` (made there) to `to`.
void file_later(SealedRun& run, const std::string& from, const std::string& content, const fsys::path& to) {
  const auto source = run.tree.write(from, content);
  const auto later = run_keeping_journal(plan_of({plan_item(source, to, content.size())}, {source.parent_path()}),
                                         plain_settings(FileOperation::kMove), run.sessions.path(), true);
  EXPECT_EQ(later.report.succeeded, 1u);
}

// The sessions other than `run`'s that are not reverted, newest first.
std::vector<SessionMeta> later_sessions(const SealedRun& run) {
  std::vector<SessionMeta> later;
  for (SessionMeta& meta : list_session_metas(run.sessions.path())) {
    if (meta.id != run.id && !meta.reverted) later.push_back(std::move(meta));
  }
  return later;
}

// What stands at every destination of the later sessions: "-" where nothing does.
std::map<std::string, std::string> later_files(const SealedRun& run) {
  std::map<std::string, std::string> files;
  for (const SessionMeta& meta : later_sessions(run)) {
    const auto journal = load_session_journal(run.sessions.path(), meta.id);
    for (const JournalEntry& entry : journal->entries) {
      const fsys::path at(entry.destination_path);
      files[entry.destination_path] = fsys::is_regular_file(at) ? content_of(at) : "-";
    }
  }
  return files;
}

// Whether each vault file in the tree stands where a session that can still
// be undone put it: the only way its content comes back.
void expect_vault_files_in_reach(const SealedRun& run) {
  for (const auto& file : fsys::recursive_directory_iterator(run.tree.path())) {
    if (file.path().extension() != ".vault") continue;
    bool held = false;
    for (const SessionMeta& meta : list_session_metas(run.sessions.path())) {
      if (meta.reverted) continue;
      const auto journal = load_session_journal(run.sessions.path(), meta.id);
      for (const JournalEntry& entry : journal->entries) {
        held = held || entry.destination_path == file.path().string();
      }
    }
    EXPECT_TRUE(held) << file.path() << " stands under no session that can be undone";
  }
}

// The run seals in/private/secret.txt and moves in/song.mp3 (copies them, in
// copy rows); then later runs and the user change what the rows say. Its
// first undo never touches a later session's file; undone in the order the
// failures tell, every session comes back.
TEST(UndoOfEarlierSessions, TouchesOnlyItsOwnFilesAndKeepsSealedContentInReachOfAnUndo) {
  struct Case {
    const char* name;
    std::function<void(SealedRun& run)> after_run;  // later runs, the user, faults of the first undo
    std::vector<std::string> first;                 // the first undo's failures
    std::function<void(SealedRun& run)> then;       // what the failures tell the user to do
    std::string files;                              // at the end, vault files shown "(sealed)"
    std::vector<std::string> last = {};             // the failures of the run's undo after `then`, if it runs
    std::string refused = "";                       // the first undo's refusal instead of `first`
    FileOperation operation = FileOperation::kMove;
    std::string secret = "secret";
  };
  const std::string claim = "INVALID_INPUT Invalid input: A later session ({later}) put a file at ";
  const std::string changed =
      "INVALID_INPUT Invalid input: " + std::string(kOriginalChangedPrefix) + "{tree}/in/private/secret.txt";
  const std::string read_only = "IO_ERROR File error at {vault}: Read-only file system (os error 30)";
  const auto undo_later = [](SealedRun& run) {
    run.fs.clear();
    run.undo_later_sessions(executor_testing::test_password());
  };
  const auto move_original_away = [](SealedRun& run) {
    fsys::create_directories(run.tree / "moved");
    fsys::rename(run.tree / "in/private/secret.txt", run.tree / "moved/secret.txt");
  };
  // A later run carried the vault file on as a plain file; its undo cannot
  // bring it back across drives to a full disk, and stays undoable.
  const auto later_undo_without_room = [](SealedRun& run, const fsys::path& carried) {
    run.fs.fail_matching(
        FsOp::kRename, [carried](const fsys::path& p) { return p == carried; }, EXDEV);
    run.fs.fail_matching(FsOp::kOpen, in_folder(run.vault.parent_path()), ENOSPC);
    auto undone = run.undo(later_sessions(run).at(0).id, std::nullopt);
    ASSERT_TRUE(undone) << format_app_error(undone.error());
    EXPECT_EQ(undone->failed, 1u);
    EXPECT_FALSE(later_sessions(run).empty());
    run.fs.clear();
  };
  const std::string grown(64 * 1024, 'g');  // from the 6 bytes the analysis saw
  const std::vector<Case> cases = {
      {"the user moved the song away and a later run filed another song there; the vault folder read-only",
       [](SealedRun& run) {
         fsys::create_directories(run.tree / "kept");
         fsys::rename(run.tree / "out/Music/song.mp3", run.tree / "kept/song.mp3");
         file_later(run, "in2/song.mp3", "another song", run.tree / "out/Music/song.mp3");
         run.fs.fail_matching(FsOp::kUnlink, in_folder(run.tree / "out/Sensitive"), EROFS);
       },
       {claim + "{tree}/out/Music/song.mp3: undo it first", read_only},
       undo_later,
       "in/private/secret.txt=secret,in2/song.mp3=another song,kept/song.mp3=song",
       {"PATH_NOT_FOUND Path not found: {tree}/out/Music/song.mp3"}},
      {"the user deleted the vault file and a later run sealed another secret to its place",
       [](SealedRun& run) {
         fsys::remove(run.vault);
         run.seal_over();
       },
       {claim + "{vault}: undo it first"},
       undo_later,
       "in/song.mp3=song,later/secret.txt=a later secret",
       // Gone, or on a drive not mounted: the session stays undoable.
       {"PATH_NOT_FOUND Path not found: {vault}"}},
      {"a sealed copy whose original the user edited",
       [](SealedRun& run) { run.tree.write("in/private/secret.txt", "secret, edited"); },
       {changed},
       move_original_away,
       "in/private/secret.txt=secret,in/song.mp3=song,moved/secret.txt=secret, edited",
       {},
       "",
       FileOperation::kCopy},
      {"a sealed copy whose original was rewritten at the same size",
       [](SealedRun& run) { run.tree.write("in/private/secret.txt", "SECRET"); },
       {changed},
       move_original_away,
       "in/private/secret.txt=secret,in/song.mp3=song,moved/secret.txt=SECRET",
       {},
       "",
       FileOperation::kCopy},
      {"a sealed copy whose original was replaced by a link to a file of the same content",
       [](SealedRun& run) {
         fsys::remove(run.tree / "in/private/secret.txt");
         fsys::create_symlink(run.tree.write("elsewhere/secret.txt", "secret"), run.tree / "in/private/secret.txt");
       },
       {changed},
       move_original_away,
       "elsewhere/secret.txt=secret,in/private/secret.txt=secret,in/song.mp3=song",
       {},
       "",
       FileOperation::kCopy},
      {"a sealed copy whose original is unchanged: the vault file goes and the session is reverted",
       [](SealedRun&) {},
       {},
       [](SealedRun&) {},
       "in/private/secret.txt=secret,in/song.mp3=song",
       {},
       "",
       FileOperation::kCopy},
      {"a later organize without sealing carried the vault file on; its undo found no room for it",
       [=](SealedRun& run) {
         run.move_on(run.vault);
         later_undo_without_room(run, run.tree / "archive/secret.txt.vault");
       },
       {},
       undo_later,
       "in/private/secret.txt=secret,in/song.mp3=song",
       {},
       "Invalid input: A later session moved an encrypted file of this session; undo the later run ("},
      {"a later deorganize carried the vault file on; its undo found no room for it",
       [=](SealedRun& run) {
         run.deorganize_out();
         later_undo_without_room(run, run.tree / "out/secret.txt.vault");
       },
       {},
       undo_later,
       "in/private/secret.txt=secret,in/song.mp3=song",
       {},
       "Invalid input: A later session moved an encrypted file of this session; undo the later run ("},
      {"a later deorganize moved the vault file on, the user moved it back, a later run moved it on; both undone, "
       "the deorganize failing for it: the vault file its number and birth prove the run's opens back",
       [](SealedRun& run) {
         run.move_on_after_moved_back();
         run.undo_later_sessions();
         EXPECT_TRUE(fsys::exists(run.vault));
       },
       {},
       [](SealedRun&) {},
       "in/private/secret.txt=secret,in/song.mp3=song"},
      {"a later deorganize moved the vault file on, the user moved it back, a later run carried it to another "
       "disk; both undone, the deorganize failing for it: the copy the run's undo brought back of the file its "
       "number and birth prove the first run's opens back",
       [](SealedRun& run) {
         OtherDisk other;
         if (!other.mounted()) {
           std::printf("cannot mount a tmpfs here: the row's later sessions are passed over\n");
           return;
         }
         run.move_on_after_moved_back(other / "archive/secret.txt.vault");
         run.undo_later_sessions();
         EXPECT_TRUE(fsys::exists(run.vault));
       },
       {},
       [](SealedRun&) {},
       "in/private/secret.txt=secret,in/song.mp3=song"},
      {"a file grown after the analysis, opened back beside its vault file, which the user then deleted",
       [](SealedRun& run) { run.fs.fail_matching(FsOp::kUnlink, in_folder(run.tree / "out/Sensitive"), EROFS); },
       {read_only},
       [](SealedRun& run) {
         run.fs.clear();
         fsys::remove(run.vault);
       },
       "in/private/secret.txt=" + grown + ",in/song.mp3=song",
       {},
       "",
       FileOperation::kMove,
       grown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SealedRun run(c.secret, false, c.operation);
    c.after_run(run);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const auto others_before = later_files(run);
    run.expect_outcome(run.undo(run.id), c.refused, c.first);
    EXPECT_EQ(later_files(run), others_before);
    // Reverted only when nothing is left that its undo alone brings back.
    EXPECT_EQ(run.reverted(), c.first.empty() && c.refused.empty());

    c.then(run);
    ASSERT_FALSE(::testing::Test::HasFailure());
    if (!run.reverted()) {
      auto again = run.undo(run.id);
      ASSERT_TRUE(again) << format_app_error(again.error());
      EXPECT_EQ(failure_texts(*again), run.filled(c.last));
    }
    EXPECT_EQ(file_contents(run.tree.path(), /*sealed_shown=*/true), c.files);
    EXPECT_TRUE(later_sessions(run).empty());
    expect_vault_files_in_reach(run);
  }
}

// An undo whose journal cannot be saved at its end keeps the record of what
// it brought back: the next undo counts those files restored rather than
// failing each as not found.
TEST(UndoOfEarlierSessions, AnUndoWhoseJournalCouldNotBeSavedKeepsTheRecordOfWhatCameBack) {
  SealedRun run;
  run.fs.fail_matching(
      FsOp::kOpen,
      [&run](const fsys::path& p) { return p.parent_path() == run.sessions.path() && p.extension() == ".tmp"; },
      ENOSPC);
  auto first = run.undo(run.id);
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().is<errors::Io>()) << format_app_error(first.error());
  EXPECT_EQ(file_contents(run.tree.path()), "in/private/secret.txt=secret,in/song.mp3=song");
  EXPECT_FALSE(run.reverted());

  run.fs.clear();
  auto again = run.undo(run.id);
  ASSERT_TRUE(again) << format_app_error(again.error());
  EXPECT_EQ(failure_texts(*again), std::vector<std::string>{});
  EXPECT_EQ(again->restored, 2u);
  EXPECT_TRUE(run.reverted());
}

}  // namespace
}  // namespace ordanex
