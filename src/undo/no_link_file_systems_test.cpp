// Files go onto a file system that refuses both a no-replace rename and a
// hard link (exFAT or FAT through FUSE, network and cloud mounts): a run, an
// undo, a deorganize and the recovery after a kill place each file by
// claiming its name first, and never replace a file that stands there.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/session_commands.hpp"
#include "testing/clean_up_kill.hpp"
#include "testing/exfat_disk.hpp"
#include "testing/no_link_file_system.hpp"
#include "undo/tree_state_testing.hpp"
#include "undo/undo_testing.hpp"

namespace ordanex {
namespace {

using executor_testing::plain_settings;
using executor_testing::plan_item;
using executor_testing::plan_of;
using executor_testing::test_password;
using tree_testing::file_contents;

namespace fsys = std::filesystem;

// A tree whose every run, undo, deorganize and recovery goes through a file
// system without a no-replace rename and without links (and the faults a
// row adds on top).
struct Disk {
  explicit Disk(int link_error) : no_link(link_error), fs(no_link) {}

  fsys::path write(const std::string& relative, const std::string& content) const {
    return tree.write(relative, content);
  }
  PlanItem item(const std::string& from, const std::string& to, bool sensitive = false) const {
    return plan_item(tree / from, tree / to, fsys::file_size(tree / from), sensitive);
  }
  ExecutionOutcome apply(std::vector<PlanItem> items, FileOperation operation = FileOperation::kMove,
                         ConflictPolicy policy = ConflictPolicy::kRename) {
    JournalCheckpoint checkpoint(sessions.path(), fs);
    ExecutionContext context;
    context.fs = &fs;
    context.vault_password = test_password();
    keep_journal_with(context, checkpoint);
    ExecutionOutcome outcome =
        execute_plan(plan_of(std::move(items), {(tree / "in").string()}), plain_settings(operation, policy), context);
    EXPECT_TRUE(checkpoint.finish(outcome.journal));
    return outcome;
  }
  UndoReport undo(const std::string& session) {
    RecordingEventSink events;
    auto undone = undo_worker(sessions.path(), session, test_password(), events, fs);
    EXPECT_TRUE(undone) << format_app_error(undone.error());
    return undone ? *undone : UndoReport{};
  }
  DeorganizeRun deorganize(const std::string& root) {
    RecordingEventSink events;
    std::atomic<bool> cancel{false};
    auto run = run_deorganize({tree / root}, sessions.path(), cancel, events, fs);
    EXPECT_TRUE(run) << format_app_error(run.error());
    return run ? std::move(*run) : DeorganizeRun{};
  }
  // Runs `act` in a process killed once it claimed `relative` (its empty
  // placeholder stands there, the rename over it not yet made), then
  // recovers as the next start does.
  // `renumber`, when given, looks at the disk afresh before the recovery.
  void killed_after_claiming(const std::string& relative, const std::function<void()>& act,
                             const std::function<void()>& renumber = nullptr) {
    fs_testing::expect_killed_child([&] {
      fs.add_rule(FaultRule{.op = FsOp::kFstat,
                            .matches = [at = tree / relative](const FsCall& call) { return call.path == at; },
                            .before = [](const FsCall&) { ::kill(::getpid(), SIGKILL); }});
      act();
      ::_exit(0);
    });
    if (renumber) renumber();
    recover_interrupted_journals(sessions.path(), fs);
  }
  // Runs `act` in a process killed at the first call after it renamed a
  // file onto `relative` (over its placeholder), before that is recorded;
  // then the disk is looked at afresh (`renumber`) and recovered as the
  // next start does.
  void killed_once_placed(const std::string& relative, const std::function<void()>& act,
                          const std::function<void()>& renumber) {
    fs_testing::expect_killed_child([&] {
      auto placed = std::make_shared<bool>(false);
      fs.add_rule(FaultRule{.op = FsOp::kRename,
                            .matches =
                                [at = tree / relative](const FsCall& call) {
                                  // Over the placeholder, not the no-replace try before the claim.
                                  return call.second_path == at && fsys::exists(at);
                                },
                            .before = [placed](const FsCall&) { *placed = true; }});
      for (int op = 0; op <= static_cast<int>(FsOp::kStatfs); ++op) {
        fs.add_rule(FaultRule{.op = static_cast<FsOp>(op),
                              .matches = [placed](const FsCall&) { return *placed; },
                              .before = [](const FsCall&) { ::kill(::getpid(), SIGKILL); }});
      }
      act();
      ::_exit(0);
    });
    renumber();
    recover_interrupted_journals(sessions.path(), fs);
  }
  // Every file of the tree as "path=content"; vault files as "(sealed)".
  std::string files() const { return file_contents(tree.path(), true); }
  testing::TempDir tree;
  testing::TempDir sessions;
  testing::NoLinkFileSystem no_link;
  FaultyFileSystem fs;
};

TEST(NoLinkFileSystems, EveryPlacingClaimsItsNameAndReplacesNothing) {
  struct Case {
    const char* name;
    std::function<void(Disk&)> act;
    std::string files;  // the tree at the end
  };
  const Case kCases[] = {
      {"a move",
       [](Disk& d) {
         d.write("in/a.txt", "a");
         d.write("in/b.jpg", "b");
         const auto run = d.apply({d.item("in/a.txt", "out/Documents/a.txt"), d.item("in/b.jpg", "out/Images/b.jpg")});
         EXPECT_EQ(run.report.succeeded, 2u);
         EXPECT_EQ(run.report.failed, 0u);
       },
       "out/Documents/a.txt=a,out/Images/b.jpg=b"},
      {"a copy",
       [](Disk& d) {
         d.write("in/a.txt", "a");
         const auto run = d.apply({d.item("in/a.txt", "out/Documents/a.txt")}, FileOperation::kCopy);
         EXPECT_EQ(run.report.succeeded, 1u);
       },
       "in/a.txt=a,out/Documents/a.txt=a"},
      {"a collision, policy rename: the free name the plan gave",
       [](Disk& d) {
         d.write("in/a.txt", "a");
         d.write("out/Documents/a.txt", "theirs");
         const auto run = d.apply({d.item("in/a.txt", "out/Documents/a (1).txt")});
         EXPECT_EQ(run.report.succeeded, 1u);
       },
       "out/Documents/a (1).txt=a,out/Documents/a.txt=theirs"},
      {"a collision, policy rename: a file that came after the plan",
       [](Disk& d) {
         d.write("in/a.txt", "a");
         const PlanItem item = d.item("in/a.txt", "out/Documents/a.txt");
         d.write("out/Documents/a.txt", "theirs");
         const auto run = d.apply({item});
         EXPECT_EQ(run.report.failed, 1u);
       },
       "in/a.txt=a,out/Documents/a.txt=theirs"},
      {"a collision, policy skip, copying",
       [](Disk& d) {
         d.write("in/a.txt", "a");
         const PlanItem item = d.item("in/a.txt", "out/Documents/a.txt");
         d.write("out/Documents/a.txt", "theirs");
         const auto run = d.apply({item}, FileOperation::kCopy, ConflictPolicy::kSkip);
         EXPECT_EQ(run.report.failed, 1u);
       },
       "in/a.txt=a,out/Documents/a.txt=theirs"},
      {"a collision, policy overwrite: the backup set aside, and given back by the undo",
       [](Disk& d) {
         d.write("in/a.txt", "a");
         d.write("out/Documents/a.txt", "older");
         const auto run = d.apply({d.item("in/a.txt", "out/Documents/a.txt")}, FileOperation::kMove,
                                  ConflictPolicy::kOverwrite);
         ASSERT_EQ(run.report.succeeded, 1u);
         const auto& backup = run.journal.entries.at(0).backup_path;
         ASSERT_TRUE(backup);
         EXPECT_EQ(tree_testing::content_of(*backup), "older");
         EXPECT_EQ(tree_testing::content_of(d.tree / "out/Documents/a.txt"), "a");
         const UndoReport undone = d.undo(run.journal.meta.id);
         EXPECT_EQ(undone.restored, 1u);
         EXPECT_EQ(undone.failed, 0u);
       },
       "in/a.txt=a,out/Documents/a.txt=older"},
      {"a vault file, and its undo",
       [](Disk& d) {
         d.write("in/secret.txt", "secret");
         const auto run = d.apply({d.item("in/secret.txt", "out/Sensitive/secret.txt.vault", true)});
         ASSERT_EQ(run.report.succeeded, 1u);
         EXPECT_EQ(d.files(), "out/Sensitive/secret.txt.vault=(sealed)");
         EXPECT_EQ(d.undo(run.journal.meta.id).restored, 1u);
       },
       "in/secret.txt=secret"},
      {"an undo, beside a file the user put at one original place",
       [](Disk& d) {
         d.write("in/a.txt", "a");
         d.write("in/b.jpg", "b");
         const auto run = d.apply({d.item("in/a.txt", "out/Documents/a.txt"), d.item("in/b.jpg", "out/Images/b.jpg")});
         ASSERT_EQ(run.report.succeeded, 2u);
         d.write("in/b.jpg", "the user's b");
         const UndoReport undone = d.undo(run.journal.meta.id);
         EXPECT_EQ(undone.restored, 1u);
         EXPECT_EQ(undone.failed, 1u);
       },
       "in/a.txt=a,in/b.jpg=the user's b,out/Images/b.jpg=b"},
      {"a deorganize with a collision, and its undo",
       [](Disk& d) {
         d.write("root/sub/x.txt", "nested x");
         d.write("root/deeper/still/y.txt", "y");
         d.write("root/x.txt", "theirs");
         const DeorganizeRun run = d.deorganize("root");
         EXPECT_EQ(run.summary.files_moved, 2u);
         EXPECT_EQ(run.summary.files_failed, 0u);
         EXPECT_EQ(run.summary.renamed_collisions, 1u);
         EXPECT_EQ(d.files(), "root/x (1).txt=nested x,root/x.txt=theirs,root/y.txt=y");
         const UndoReport undone = d.undo(run.journal.meta.id);
         EXPECT_EQ(undone.restored, 2u);
         EXPECT_EQ(undone.failed, 0u);
       },
       "root/deeper/still/y.txt=y,root/sub/x.txt=nested x,root/x.txt=theirs"},
      {"a kill between a move's claim and its rename: recovery removes the placeholder, the run goes again",
       [](Disk& d) {
         d.write("in/a.txt", "a");
         d.killed_after_claiming("out/Documents/a.txt", [&] { d.apply({d.item("in/a.txt", "out/Documents/a.txt")}); });
         EXPECT_EQ(d.files(), "in/a.txt=a");
         const auto again = d.apply({d.item("in/a.txt", "out/Documents/a.txt")});
         EXPECT_EQ(again.report.succeeded, 1u);
       },
       "out/Documents/a.txt=a"},
      {"a kill between a copy's claim and putting its hidden copy there",
       [](Disk& d) {
         d.write("in/a.txt", "a");
         d.killed_after_claiming("out/Documents/a.txt", [&] {
           d.apply({d.item("in/a.txt", "out/Documents/a.txt")}, FileOperation::kCopy);
         });
       },
       "in/a.txt=a"},
      {"a kill during an overwrite: the backup gets its name back",
       [](Disk& d) {
         d.write("in/a.txt", "a");
         d.write("out/Documents/a.txt", "older");
         d.killed_after_claiming("out/Documents/a.txt", [&] {
           d.apply({d.item("in/a.txt", "out/Documents/a.txt")}, FileOperation::kMove, ConflictPolicy::kOverwrite);
         });
       },
       "in/a.txt=a,out/Documents/a.txt=older"},
      {"a kill during an undo's move back: recovery removes the placeholder, the next undo finishes",
       [](Disk& d) {
         d.write("in/a.txt", "a");
         const auto run = d.apply({d.item("in/a.txt", "out/Documents/a.txt")});
         ASSERT_EQ(run.report.succeeded, 1u);
         d.killed_after_claiming("in/a.txt", [&] { d.undo(run.journal.meta.id); });
         EXPECT_EQ(d.files(), "out/Documents/a.txt=a");
         EXPECT_EQ(d.undo(run.journal.meta.id).restored, 1u);
       },
       "in/a.txt=a"},
  };
  const bool sealing = executor_testing::vault_available(testing::TempDir().path() / "probe");
  for (const int link_error : {EPERM, EOPNOTSUPP, ENOSYS}) {
    for (const Case& c : kCases) {
      if (!sealing && std::string(c.name).starts_with("a vault")) continue;
      SCOPED_TRACE(std::string(c.name) + ", links refused with " + std::to_string(link_error));
      Disk disk(link_error);
      c.act(disk);
      EXPECT_EQ(disk.files(), c.files);
      // The faster ways were asked once, and the third way taken.
      EXPECT_LE(disk.no_link.refused_renames(), 1);
      EXPECT_LE(disk.no_link.refused_links(), 1);
    }
  }
}

// The whole tree on a disk that refuses no-replace renames and links and
// hands its numbers again (exFAT through FUSE): from 2 in lookup order at
// each mount, and anew within one after a cache drop. A number recorded
// before names another file after, so an empty file at a claimed name is
// the placeholder only while the file the step carries still stands where
// it came from, and a placeholder that got the carried file's old number is
// no moved file.
TEST(NoLinkFileSystems, OnADiskThatNumbersItsFilesAnewRecoveryRemovesOnlyThePlaceholderItProvesItMade) {
  struct Case {
    const char* name;
    std::function<void(Disk&)> act;
    std::string files;  // the tree at the end
  };
  const auto replug = [](Disk& d) { return [&d] { d.fs.replug(); }; };
  const auto drop_cache = [](Disk& d) { return [&d] { d.fs.drop_cache(); }; };
  const auto moved_empty_file = [](auto renumber) {
    return [renumber](Disk& d) {
      d.write("in/__init__.py", "");
      std::string session;
      d.killed_once_placed(
          "out/Code/__init__.py", [&] { d.apply({d.item("in/__init__.py", "out/Code/__init__.py")}); }, renumber(d));
      EXPECT_EQ(d.files(), "out/Code/__init__.py=");
      // Recorded as the run's move: its undo brings it back.
      const auto journals = list_sessions(d.sessions.path());
      ASSERT_EQ(journals.size(), 1u);
      const UndoReport undone = d.undo(journals.front().id);
      EXPECT_EQ(undone.restored, 1u);
      EXPECT_EQ(undone.failed, 0u);
    };
  };
  const Case kCases[] = {
      {"a run's move of an empty file, killed once it took its placeholder's name, the disk replugged",
       moved_empty_file(replug), "in/__init__.py="},
      {"a run's move of an empty file, killed once it took its placeholder's name, the cache dropped",
       moved_empty_file(drop_cache), "in/__init__.py="},
      {"an undo's move back of an empty file, killed once it took its placeholder's name, the disk replugged",
       [&](Disk& d) {
         d.write("in/.nomedia", "");
         const auto run = d.apply({d.item("in/.nomedia", "out/Other/.nomedia")});
         ASSERT_EQ(run.report.succeeded, 1u);
         d.killed_once_placed("in/.nomedia", [&] { d.undo(run.journal.meta.id); }, replug(d));
         EXPECT_EQ(d.files(), "in/.nomedia=");
         const UndoReport again = d.undo(run.journal.meta.id);
         EXPECT_EQ(again.failed, 0u);
       },
       "in/.nomedia="},
      {"a run's move killed once it claimed its name, the placeholder numbered as the source was",
       [&](Disk& d) {
         d.write("in/a.txt", "a");
         // The source is the first file the run's mount numbers, the
         // placeholder the first the next mount does.
         d.fs.replug();
         ASSERT_EQ(d.fs.lstat(d.tree / "in/a.txt")->st_ino, 2u);
         d.killed_after_claiming(
             "out/Documents/a.txt", [&] { d.apply({d.item("in/a.txt", "out/Documents/a.txt")}); }, replug(d));
         EXPECT_EQ(d.files(), "in/a.txt=a");
         EXPECT_EQ(list_sessions(d.sessions.path()).size(), 0u);
         const auto again = d.apply({d.item("in/a.txt", "out/Documents/a.txt")});
         EXPECT_EQ(again.report.succeeded, 1u);
       },
       "out/Documents/a.txt=a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Disk disk(EPERM);
    disk.fs.number_anew_under(disk.tree.path());
    c.act(disk);
    EXPECT_EQ(disk.files(), c.files);
  }
}

TEST(NoLinkFileSystems, OrganizesOntoAnExfatStickAndInPlaceAndUndoesBoth) {
  const testing::ExfatDisk stick;
  if (!stick.mounted()) GTEST_SKIP() << stick.why_not();
  const testing::TempDir& s = stick.dir();
  testing::TempDir home;
  testing::TempDir sessions;
  const auto apply = [&](const std::vector<std::pair<fsys::path, fsys::path>>& moves, FileOperation operation) {
    std::vector<PlanItem> items;
    for (const auto& [from, to] : moves) items.push_back(plan_item(from, to, fsys::file_size(from)));
    JournalCheckpoint checkpoint(sessions.path());
    ExecutionContext context;
    keep_journal_with(context, checkpoint);
    AppSettings settings = plain_settings(operation);
    settings.verify_after_execute = true;
    ExecutionOutcome outcome =
        execute_plan(plan_of(std::move(items), {moves.front().first.parent_path().string()}), settings, context);
    EXPECT_TRUE(checkpoint.finish(outcome.journal));
    return outcome;
  };
  const auto undo = [&](const std::string& session) {
    RecordingEventSink events;
    auto undone = undo_worker(sessions.path(), session, std::nullopt, events);
    EXPECT_TRUE(undone) << format_app_error(undone.error());
    return undone ? *undone : UndoReport{};
  };
  const auto failures = [](const ExecutionReport& report) {
    std::string text;
    for (const OperationFailure& failure : report.failures) text += failure.code + " " + failure.message + "; ";
    return text;
  };

  for (const FileOperation operation : {FileOperation::kMove, FileOperation::kCopy}) {
    SCOPED_TRACE(operation == FileOperation::kMove ? "move" : "copy");
    // Onto the stick, from another file system; a file of the user's
    // already stands at one name the plan gave another.
    home.write("in1/a.txt", "a");
    home.write("in1/b.jpg", "b");
    s.write("Documents/a.txt", "the stick's a");
    const auto onto = apply({{home / "in1/a.txt", s / "Documents/a (1).txt"}, {home / "in1/b.jpg", s / "Images/b.jpg"}},
                            operation);
    EXPECT_EQ(onto.report.succeeded, 2u) << failures(onto.report);
    EXPECT_EQ(onto.report.failed, 0u) << failures(onto.report);
    EXPECT_EQ(file_contents(s.path()), "Documents/a (1).txt=a,Documents/a.txt=the stick's a,Images/b.jpg=b");
    EXPECT_EQ(file_contents(home.path()), operation == FileOperation::kMove ? "" : "in1/a.txt=a,in1/b.jpg=b");

    // The stick organized in place: each file renamed within it.
    s.write("in2/c.txt", "c");
    s.write("in2/d.jpg", "d");
    const auto in_place = apply({{s / "in2/c.txt", s / "Documents/c.txt"}, {s / "in2/d.jpg", s / "Images/d.jpg"}},
                                operation);
    EXPECT_EQ(in_place.report.succeeded, 2u) << failures(in_place.report);
    EXPECT_EQ(in_place.report.failed, 0u) << failures(in_place.report);

    // Both undone, the newer first.
    const UndoReport in_place_undone = undo(in_place.journal.meta.id);
    EXPECT_EQ(in_place_undone.restored, 2u);
    EXPECT_EQ(in_place_undone.failed, 0u);
    const UndoReport onto_undone = undo(onto.journal.meta.id);
    EXPECT_EQ(onto_undone.restored, 2u);
    EXPECT_EQ(onto_undone.failed, 0u);
    EXPECT_EQ(file_contents(s.path()), "Documents/a.txt=the stick's a,in2/c.txt=c,in2/d.jpg=d");
    EXPECT_EQ(file_contents(home.path()), "in1/a.txt=a,in1/b.jpg=b");
    fsys::remove_all(home / "in1");
    for (const auto& entry : fsys::directory_iterator(s.path())) fsys::remove_all(entry.path());
  }
}

}  // namespace
}  // namespace ordanex
