#include "undo/undo_worker.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"
#include "undo/tree_state_testing.hpp"
#include "undo/undo_testing.hpp"
#include "vault/vault_file.hpp"

namespace ordanex {
namespace {

using testing::TempDir;
using tree_testing::file_contents;
using undo_testing::failure_texts;

// "@" in a case's paths stands for the test's tree.
std::string at(const TempDir& tree, std::string text) {
  const std::string root = tree.path().string();
  for (std::size_t pos = text.find('@'); pos != std::string::npos; pos = text.find('@', pos + root.size())) {
    text.replace(pos, 1, root);
  }
  return text;
}

JournalEntry entry(std::string source, std::string destination, TransferKind kind = TransferKind::kRename,
                   std::uint64_t size = 1, std::optional<std::string> backup = std::nullopt, bool encrypted = false) {
  return JournalEntry{std::move(source), std::move(destination), kind, size, std::move(backup), encrypted};
}

// A copy entry as the executor writes it: planned size 1, what was copied.
JournalEntry copy_entry(std::string source, std::string destination, std::uint64_t copied_size,
                        std::optional<std::uint64_t> copy_inode) {
  JournalEntry copied = entry(std::move(source), std::move(destination), TransferKind::kCopy);
  copied.copied_size = copied_size;
  copied.copy_inode = copy_inode;
  return copied;
}

SessionJournal journal_of(std::string id, std::vector<JournalEntry> entries, std::vector<std::string> dirs = {}) {
  SessionJournal journal;
  journal.meta.id = std::move(id);
  journal.meta.created_at = "2024-03-05T14:07:09+01:00";
  journal.entries = std::move(entries);
  journal.created_dirs = std::move(dirs);
  return journal;
}

constexpr std::string_view kDoNotOpen =
    "Encrypted files of this session do not open with the current vault password: set the password they were "
    "sealed with; a damaged vault file opens with none";

struct UndoFixture : ::testing::Test {
  TempDir tree;
  TempDir sessions;
  RecordingEventSink events;

  void save(const SessionJournal& journal) { ASSERT_TRUE(save_session_journal(sessions.path(), journal)); }
  SessionJournal stored(std::string_view id) {
    auto journal = load_session_journal(sessions.path(), id);
    EXPECT_TRUE(journal);
    return journal ? *journal : SessionJournal{};
  }
  // The undo of session "s" was refused with "Invalid input: {reason}"
  // before anything changed: the tree below `root` as `before`, the stored
  // journal as `journal`, nothing sent to `sink`.
  void expect_refused_untouched(const Result<UndoReport>& refused, std::string_view reason,
                                const std::filesystem::path& root, const std::string& before,
                                const SessionJournal& journal, const RecordingEventSink& sink) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(format_app_error(refused.error()), "Invalid input: " + std::string(reason));
    EXPECT_EQ(tree_testing::tree_state(root), before);
    EXPECT_EQ(stored("s"), journal);
    EXPECT_TRUE(sink.payloads().empty());
  }
  // Session "s" moved plain.txt into out/ and sealed secret.txt with
  // `password` into secret.txt.vault beside it.
  SessionJournal a_run_with_a_sealed_file(const SecretText& password, std::vector<std::string> created_dirs) {
    tree.write("secret.txt", "secret");
    EXPECT_TRUE(encrypt_file_to_vault(tree / "secret.txt", tree / "secret.txt.vault", password));
    std::filesystem::remove(tree / "secret.txt");
    tree.write("out/plain.txt", "plain");
    return journal_of("s",
                      {entry(at(tree, "@/plain.txt"), at(tree, "@/out/plain.txt"), TransferKind::kRename, 5),
                       entry(at(tree, "@/secret.txt"), at(tree, "@/secret.txt.vault"), TransferKind::kRename, 6,
                             std::nullopt, true)},
                      std::move(created_dirs));
  }
  // Session "s" moved a.txt and b.txt into out/ and died: its journal was
  // saved whole with the first file, the second is only in its pending log.
  void leave_a_run_that_died() {
    tree.write("out/a.txt", "A");
    tree.write("out/b.txt", "B");
    SessionJournal journal = journal_of("s", {entry(at(tree, "@/a.txt"), at(tree, "@/out/a.txt"))});
    const auto frozen = std::chrono::steady_clock::now();
    JournalCheckpoint checkpoint(sessions.path(), real_file_system(), [frozen] { return frozen; });
    checkpoint.update(journal);  // saved whole
    journal.entries.push_back(entry(at(tree, "@/b.txt"), at(tree, "@/out/b.txt")));
    checkpoint.update(journal);  // only in the pending log
  }  // no finish
};

using UndoEntries = UndoFixture;

TEST_F(UndoEntries, EachKindOfEntryGoesBackOrFailsWithItsReason) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<JournalEntry> entries;
    std::vector<std::string> created_dirs;
    const char* after;
    std::uint64_t restored;
    std::uint64_t removed_dirs;
    std::vector<std::string> failures;
  };
  const std::string taken = "INVALID_INPUT Invalid input: A file already exists at the original location: ";
  const std::string not_copy = "INVALID_INPUT Invalid input: The file at the destination is no longer the copy "
                               "this session made: ";
  const std::vector<Case> cases = {
      {"a moved file goes back and the folders made for it go, inner first",
       {{"out/Docs/Deep/a.txt", "A"}},
       {entry("@/in/a.txt", "@/out/Docs/Deep/a.txt")},
       {"@/out", "@/out/Docs", "@/out/Docs/Deep"},
       "in/a.txt=A", 1, 3, {}},
      {"copyDelete goes back like a rename", {{"out/a.txt", "A"}},
       {entry("@/a.txt", "@/out/a.txt", TransferKind::kCopyDelete)}, {}, "a.txt=A", 1, 0, {}},
      {"the newest entry is undone first",
       {{"c.txt", "A"}},
       {entry("@/a.txt", "@/b.txt"), entry("@/b.txt", "@/c.txt")},
       {}, "a.txt=A", 2, 0, {}},
      {"a taken original place keeps the file at its destination; the others still go back",
       {{"a.txt", "new"}, {"out/a.txt", "A"}, {"out/b.txt", "B"}},
       {entry("@/a.txt", "@/out/a.txt"), entry("@/b.txt", "@/out/b.txt")},
       {"@/out"}, "a.txt=new,b.txt=B,out/a.txt=A", 1, 0, {taken + "@/a.txt"}},
      {"a destination deleted since the run", {}, {entry("@/a.txt", "@/out/a.txt")}, {}, "", 0, 0,
       {"PATH_NOT_FOUND Path not found: @/out/a.txt"}},
      {"a copy is removed and its source stays", {{"a.txt", "A"}, {"out/a.txt", "A"}},
       {entry("@/a.txt", "@/out/a.txt", TransferKind::kCopy)}, {"@/out"}, "a.txt=A", 1, 1, {}},
      {"a copy deleted since the run counts as restored", {{"a.txt", "A"}},
       {entry("@/a.txt", "@/out/a.txt", TransferKind::kCopy)}, {}, "a.txt=A", 1, 0, {}},
      {"a copy whose content changed stays", {{"a.txt", "A"}, {"out/a.txt", "Z"}},
       {entry("@/a.txt", "@/out/a.txt", TransferKind::kCopy)}, {}, "a.txt=A,out/a.txt=Z", 0, 0,
       {not_copy + "@/out/a.txt"}},
      {"a copy of another size stays, also without its source", {{"out/a.txt", "ZZ"}},
       {entry("@/a.txt", "@/out/a.txt", TransferKind::kCopy)}, {}, "out/a.txt=ZZ", 0, 0,
       {not_copy + "@/out/a.txt"}},
      {"a copy whose source is gone since the run goes back to the source's place, never deleted",
       {{"out/a.txt", "A"}}, {entry("@/in/a.txt", "@/out/a.txt", TransferKind::kCopy)}, {"@/out"}, "in/a.txt=A",
       1, 1, {}},
      {"a copy entry that names its own source never deletes it", {{"a.txt", "A"}},
       {entry("@/a.txt", "@/a.txt", TransferKind::kCopy)}, {}, "a.txt=A", 0, 0, {not_copy + "@/a.txt"}},
      {"an overwrite puts the file back and the replaced file in its place",
       {{"out/a.txt", "A"}, {"out/a.txt.replaced-20240305140709", "OLD"}},
       {entry("@/a.txt", "@/out/a.txt", TransferKind::kOverwrite, 1, "@/out/a.txt.replaced-20240305140709")},
       {}, "a.txt=A,out/a.txt=OLD", 1, 0, {}},
      {"a missing backup is passed over", {{"out/a.txt", "A"}},
       {entry("@/a.txt", "@/out/a.txt", TransferKind::kOverwrite, 1, "@/out/a.txt.replaced-20240305140709")},
       {}, "a.txt=A", 1, 0, {}},
      {"a copy over an existing file gets the replaced file back",
       {{"a.txt", "A"}, {"out/a.txt", "A"}, {"out/a.txt.replaced-20240305140709", "OLD"}},
       {entry("@/a.txt", "@/out/a.txt", TransferKind::kCopy, 1, "@/out/a.txt.replaced-20240305140709")},
       {}, "a.txt=A,out/a.txt=OLD", 1, 0, {}},
      {"a failed entry leaves its backup alone",
       {{"a.txt", "new"}, {"out/a.txt", "A"}, {"out/a.txt.replaced-20240305140709", "OLD"}},
       {entry("@/a.txt", "@/out/a.txt", TransferKind::kOverwrite, 1, "@/out/a.txt.replaced-20240305140709")},
       {}, "a.txt=new,out/a.txt.replaced-20240305140709=OLD,out/a.txt=A", 0, 0, {taken + "@/a.txt"}},
      {"a relative path is refused", {{"out/a.txt", "A"}}, {entry("in/a.txt", "@/out/a.txt")}, {},
       "out/a.txt=A", 0, 0,
       {"INVALID_INPUT Invalid input: The journal holds a path that is not absolute: in/a.txt"}},
      {"a copy of a file that grew before it was copied is removed by what was copied",
       {{"a.txt", "AAA"}, {"out/a.txt", "AAA"}},
       {copy_entry("@/a.txt", "@/out/a.txt", 3, std::nullopt)}, {}, "a.txt=AAA", 1, 0, {}},
      {"a copy that is another file than the one made stays", {{"a.txt", "A"}, {"out/a.txt", "A"}},
       {copy_entry("@/a.txt", "@/out/a.txt", 1, 0)}, {}, "a.txt=A,out/a.txt=A", 0, 0, {not_copy + "@/out/a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir case_tree;
    for (const auto& [path, content] : c.files) case_tree.write(path, content);
    for (const std::string& dir : c.created_dirs) std::filesystem::create_directories(at(case_tree, dir));
    std::vector<JournalEntry> entries = c.entries;
    for (JournalEntry& e : entries) {
      e.source_path = at(case_tree, e.source_path);
      e.destination_path = at(case_tree, e.destination_path);
      if (e.backup_path) e.backup_path = at(case_tree, *e.backup_path);
    }
    std::vector<std::string> dirs;
    for (const std::string& dir : c.created_dirs) dirs.push_back(at(case_tree, dir));
    save(journal_of("s", entries, dirs));

    auto report = undo_worker(sessions.path(), "s", std::nullopt, events);
    ASSERT_TRUE(report) << format_app_error(report.error());
    EXPECT_EQ(file_contents(case_tree.path()), c.after);
    EXPECT_EQ(report->restored, c.restored);
    EXPECT_EQ(report->removed_dirs, c.removed_dirs);
    std::vector<std::string> expected_failures;
    for (const std::string& text : c.failures) expected_failures.push_back(at(case_tree, text));
    EXPECT_EQ(failure_texts(*report), expected_failures);
    EXPECT_EQ(report->failed, expected_failures.size());
    EXPECT_TRUE(stored("s").meta.reverted);
  }
}


using UndoSession = UndoFixture;

TEST_F(UndoSession, RefusesAnUnknownOrRevertedSessionWithoutTouchingAnything) {
  tree.write("out/a.txt", "A");
  SessionJournal done = journal_of("done", {entry(at(tree, "@/a.txt"), at(tree, "@/out/a.txt"))});
  done.meta.reverted = true;
  done.meta.reverted_at = "2024-03-06T08:00:00+01:00";
  save(done);

  auto unknown = undo_worker(sessions.path(), "nope", std::nullopt, events);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(error_code(unknown.error()), "SESSION_NOT_FOUND");
  auto reverted = undo_worker(sessions.path(), "done", std::nullopt, events);
  ASSERT_FALSE(reverted);
  EXPECT_EQ(error_code(reverted.error()), "SESSION_ALREADY_REVERTED");
  EXPECT_EQ(format_app_error(reverted.error()), "Session done has already been reverted");

  EXPECT_EQ(stored("done"), done);
  EXPECT_EQ(file_contents(tree.path()), "out/a.txt=A");
  EXPECT_TRUE(events.events().empty());
}

TEST_F(UndoSession, ReportsProgressAndMarksTheJournalWithTheTime) {
  tree.write("out/a.txt", "A");
  save(journal_of("s", {entry(at(tree, "@/a.txt"), at(tree, "@/out/a.txt")),
                        entry(at(tree, "@/b.txt"), at(tree, "@/out/b.txt"))}));
  const FixedClock clock(*parse_rfc3339("2024-03-06T08:00:00Z"));
  auto report = undo_worker(sessions.path(), "s", std::nullopt, events, real_file_system(), clock);
  ASSERT_TRUE(report);
  EXPECT_EQ(undo_report_json(*report),
            R"({"sessionId":"s","restored":1,"failed":1,"removedDirs":0,"failures":[{"sourcePath":")" +
                at(tree, "@/b.txt") + R"(","destinationPath":")" + at(tree, "@/out/b.txt") +
                R"(","code":"PATH_NOT_FOUND","message":"Path not found: )" + at(tree, "@/out/b.txt") + R"("}]})");
  EXPECT_EQ(events.payloads(),
            (std::vector<std::string>{R"({"phase":"undo","processed":0,"total":2,"current":"","failed":0})",
                                      R"({"phase":"done","processed":1,"total":2,"current":"","failed":1})"}));
  const SessionJournal after = stored("s");
  EXPECT_TRUE(after.meta.reverted);
  ASSERT_TRUE(after.meta.reverted_at);
  EXPECT_EQ(parse_rfc3339(*after.meta.reverted_at), clock.now());
}

TEST_F(UndoSession, SavesTheJournalToTheFileItCameFrom) {
  tree.write("out/a.txt", "A");
  // A file whose stored id is not its name: the mark must land in this file,
  // not in a second journal named after the id.
  SessionJournal journal = journal_of("inner-id", {entry(at(tree, "@/a.txt"), at(tree, "@/out/a.txt"))});
  sessions.write("file-id.json", serialize_session_journal(journal));
  auto report = undo_worker(sessions.path(), "file-id", std::nullopt, events);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->session_id, "inner-id");
  EXPECT_TRUE(stored("file-id").meta.reverted);
  EXPECT_FALSE(std::filesystem::exists(sessions / "inner-id.json"));
}

// A copy run that replaced a file (kept as its backup): the first undo puts
// the user's file back but cannot save the mark; the second undo must not
// take the user's file for the copy. Both files have the same size, so
// only their content tells them apart.
TEST_F(UndoSession, AnUndoRunAgainAfterAFailedSaveDeletesNothingOfTheUsers) {
  tree.write("a.txt", "new");
  tree.write("out/a.txt", "new");
  tree.write("out/a.txt.replaced-20240305140709", "old");
  save(journal_of("s", {entry(at(tree, "@/a.txt"), at(tree, "@/out/a.txt"), TransferKind::kCopy, 3,
                              at(tree, "@/out/a.txt.replaced-20240305140709"))}));

  FaultyFileSystem faulty;
  faulty.fail_matching(
      FsOp::kRename, [&](const std::filesystem::path& p) { return p == sessions / "s.json"; }, EIO);
  auto first = undo_worker(sessions.path(), "s", std::nullopt, events, faulty);
  ASSERT_FALSE(first);
  EXPECT_EQ(error_code(first.error()), "IO_ERROR");
  EXPECT_EQ(file_contents(tree.path()), "a.txt=new,out/a.txt=old");
  EXPECT_FALSE(stored("s").meta.reverted);
  EXPECT_EQ(events.payloads().size(), 1u) << "no done after a failed save";

  auto second = undo_worker(sessions.path(), "s", std::nullopt, events);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->failed, 1u);
  EXPECT_EQ(file_contents(tree.path()), "a.txt=new,out/a.txt=old");
}

// A run that died left the tail of its journal in the pending log; an undo
// before any new run folds it in, so every moved file goes back and none
// stays behind under a journal marked reverted.
TEST_F(UndoSession, TheJournalOfARunThatDiedIsUndoneWhole) {
  leave_a_run_that_died();
  ASSERT_EQ(stored("s").entries.size(), 1u);

  auto report = undo_worker(sessions.path(), "s", std::nullopt, events);
  ASSERT_TRUE(report) << format_app_error(report.error());
  EXPECT_EQ(report->restored, 2u);
  EXPECT_EQ(file_contents(tree.path()), "a.txt=A,b.txt=B");
  const SessionJournal after = stored("s");
  EXPECT_TRUE(after.meta.reverted);
  EXPECT_EQ(after.entries.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(pending_journal_path(sessions.path(), "s")));
}

// A full disk kept recovery from folding a dead run's pending log into its
// journal: the saved journal lacks the run's last files. Undoing it would
// leave those files moved under a journal marked reverted, and removing the
// log would lose their only record. Refused with the log and everything
// else left as they are; once the log folds in, the whole run is undone.
TEST_F(UndoSession, ARunWhoseLogCouldNotBeFoldedInIsRefusedUntilItIs) {
  leave_a_run_that_died();
  const std::filesystem::path log = pending_journal_path(sessions.path(), "s");
  const SessionJournal saved = stored("s");
  ASSERT_EQ(saved.entries.size(), 1u);
  const std::string log_text = sessions.read(log.filename().string());
  const std::string before = tree_testing::tree_state(tree.path());

  FaultyFileSystem full;  // every journal save runs out of space
  full.fail_matching(
      FsOp::kWrite,
      [&](const std::filesystem::path& p) { return p.parent_path() == sessions.path() && p.extension() == ".tmp"; },
      ENOSPC);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    expect_refused_untouched(undo_worker(sessions.path(), "s", std::nullopt, events, full),
                             "The record of this session's last changes could not be added to its journal yet; "
                             "free some disk space and try again",
                             tree.path(), before, saved, events);
    EXPECT_EQ(sessions.read(log.filename().string()), log_text);
  }

  auto undone = undo_worker(sessions.path(), "s", std::nullopt, events);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(undone->restored, 2u);
  EXPECT_EQ(file_contents(tree.path()), "a.txt=A,b.txt=B");
  const SessionJournal after = stored("s");
  EXPECT_TRUE(after.meta.reverted);
  EXPECT_EQ(after.entries.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(log));
}

// Only "no such file" means a copy is gone: a copy that cannot be examined
// is never counted as undone while it still stands. A plain copy's entry
// fails; a vault file that cannot be examined refuses the whole undo, which
// can run once it can be read again.
TEST_F(UndoSession, ACopyThatCannotBeExaminedIsNeverCountedAsRemoved) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    TempDir case_tree;
    const SecretText password("pw");
    case_tree.write("a.txt", "A");
    if (encrypted) {
      std::filesystem::create_directories(case_tree / "out");
      ASSERT_TRUE(encrypt_file_to_vault(case_tree / "a.txt", case_tree / "out/a.txt", password));
    } else {
      case_tree.write("out/a.txt", "A");
    }
    save(journal_of("s", {entry(at(case_tree, "@/a.txt"), at(case_tree, "@/out/a.txt"), TransferKind::kCopy, 1,
                                std::nullopt, encrypted)}));
    const std::string before = tree_testing::tree_state(case_tree.path());
    FaultyFileSystem faulty;
    faulty.fail_matching(
        FsOp::kStat, [&](const std::filesystem::path& p) { return p == case_tree / "out/a.txt"; }, EIO);
    const std::string error =
        "File error at " + at(case_tree, "@/out/a.txt") + ": " + std::string(std::strerror(EIO)) + " (os error 5)";
    auto report = undo_worker(sessions.path(), "s", password, events, faulty);
    if (encrypted) {
      ASSERT_FALSE(report);
      EXPECT_EQ(format_app_error(report.error()), error);
      EXPECT_FALSE(stored("s").meta.reverted);
    } else {
      ASSERT_TRUE(report) << format_app_error(report.error());
      EXPECT_EQ(report->restored, 0u);
      EXPECT_EQ(failure_texts(*report), std::vector<std::string>{"IO_ERROR " + error});
    }
    EXPECT_EQ(tree_testing::tree_state(case_tree.path()), before);
  }
}

TEST_F(UndoSession, AFileThatAppearsAtTheOriginalPlaceDuringTheRenameIsNeverReplaced) {
  tree.write("out/a.txt", "A");
  save(journal_of("s", {entry(at(tree, "@/a.txt"), at(tree, "@/out/a.txt"))}));
  FaultyFileSystem faulty;
  faulty.run_before(FsOp::kRename, [&](const FsCall&) { tree.write("a.txt", "stranger"); });
  auto report = undo_worker(sessions.path(), "s", std::nullopt, events, faulty);
  ASSERT_TRUE(report);
  EXPECT_EQ(failure_texts(*report),
            std::vector<std::string>{"INVALID_INPUT Invalid input: A file already exists at the original location: " +
                                     at(tree, "@/a.txt")});
  EXPECT_EQ(file_contents(tree.path()), "a.txt=stranger,out/a.txt=A");
}

TEST_F(UndoSession, AcrossFileSystemsTheFileComesBackByADurableCopy) {
  tree.write("out/a.txt", "A");
  save(journal_of("s", {entry(at(tree, "@/a.txt"), at(tree, "@/out/a.txt"))}));
  FaultyFileSystem faulty;
  faulty.fail_matching(
      FsOp::kRename, [&](const std::filesystem::path& p) { return p == tree / "out/a.txt"; }, EXDEV, 1);
  auto report = undo_worker(sessions.path(), "s", std::nullopt, events, faulty);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->restored, 1u);
  EXPECT_EQ(file_contents(tree.path()), "a.txt=A");
}

TEST_F(UndoSession, EncryptedEntriesOpenWithThePassword) {
  const SecretText password("correct horse");
  tree.write("plain/moved.txt", "moved secret");
  tree.write("copied.txt", "copied secret");
  tree.write("plain/changed.txt", "another text");
  tree.write("changed.txt", "the original");
  std::filesystem::create_directories(tree / "vault");
  auto sealed = encrypt_file_to_vault(tree / "plain/moved.txt", tree / "vault/moved.txt.vault", password);
  ASSERT_TRUE(sealed) << format_app_error(sealed.error());
  ASSERT_TRUE(encrypt_file_to_vault(tree / "copied.txt", tree / "vault/copied.txt.vault", password));
  ASSERT_TRUE(encrypt_file_to_vault(tree / "plain/changed.txt", tree / "vault/changed.txt.vault", password));
  std::filesystem::remove_all(tree / "plain");
  save(journal_of(
      "s", {entry(at(tree, "@/in/moved.txt"), at(tree, "@/vault/moved.txt.vault"), TransferKind::kRename, 12,
                  std::nullopt, true),
            entry(at(tree, "@/copied.txt"), at(tree, "@/vault/copied.txt.vault"), TransferKind::kCopy, 13,
                  std::nullopt, true),
            entry(at(tree, "@/changed.txt"), at(tree, "@/vault/changed.txt.vault"), TransferKind::kCopy, 12,
                  std::nullopt, true)}));

  auto report = undo_worker(sessions.path(), "s", password, events);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->restored, 2u);
  // The copy whose source changed since keeps its vault file: it is the only
  // place the sealed content still exists.
  EXPECT_EQ(failure_texts(*report),
            std::vector<std::string>{"INVALID_INPUT Invalid input: The original file changed after this session "
                                     "sealed a copy of it; move it away to get the sealed version back in its place: " +
                                     at(tree, "@/changed.txt")});
  EXPECT_EQ(tree.read("in/moved.txt"), "moved secret");
  EXPECT_EQ(tree.read("copied.txt"), "copied secret");
  EXPECT_EQ(tree.read("changed.txt"), "the original");
  EXPECT_FALSE(std::filesystem::exists(tree / "vault/moved.txt.vault"));
  EXPECT_FALSE(std::filesystem::exists(tree / "vault/copied.txt.vault"));
  EXPECT_TRUE(std::filesystem::exists(tree / "vault/changed.txt.vault"));
}

// A journal kept no verifier of its password before sessions did; these
// hand-made ones have none, and the undo goes by what opens. The password
// was changed after the run (the old one is not asked for): the vault files
// open with none but the old one, and a journal marked reverted could never
// be undone again. Refused before anything changes, so it can be undone once
// that password is set again. A vault file that is gone is no reason to
// refuse: its entry fails as before.
TEST_F(UndoSession, VaultFilesSealedWithAnotherPasswordAreRefusedUntouched) {
  const SecretText first("correct horse");
  tree.write("secret.txt", "secret");
  tree.write("copied.txt", "copied");
  std::filesystem::create_directories(tree / "out");
  ASSERT_TRUE(encrypt_file_to_vault(tree / "secret.txt", tree / "out/secret.txt.vault", first));
  ASSERT_TRUE(encrypt_file_to_vault(tree / "copied.txt", tree / "out/copied.txt.vault", first));
  std::filesystem::remove(tree / "secret.txt");
  tree.write("out/plain.txt", "plain");
  const SessionJournal journal =
      journal_of("s", {entry(at(tree, "@/plain.txt"), at(tree, "@/out/plain.txt"), TransferKind::kRename, 5),
                       entry(at(tree, "@/gone.txt"), at(tree, "@/out/gone.txt.vault"), TransferKind::kRename, 4,
                             std::nullopt, true),
                       entry(at(tree, "@/copied.txt"), at(tree, "@/out/copied.txt.vault"), TransferKind::kCopy, 6,
                             std::nullopt, true),
                       entry(at(tree, "@/in/secret.txt"), at(tree, "@/out/secret.txt.vault"), TransferKind::kRename,
                             6, std::nullopt, true)},
                 {at(tree, "@/out")});
  save(journal);
  const std::string before = tree_testing::tree_state(tree.path());

  expect_refused_untouched(undo_worker(sessions.path(), "s", SecretText("battery staple"), events),
                           kDoNotOpen, tree.path(), before, journal, events);
  EXPECT_FALSE(std::filesystem::exists(pending_journal_path(sessions.path(), "s")));

  auto undone = undo_worker(sessions.path(), "s", first, events);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(undone->restored, 3u);
  EXPECT_EQ(failure_texts(*undone),
            std::vector<std::string>{"PATH_NOT_FOUND Path not found: " + at(tree, "@/out/gone.txt.vault")});
  EXPECT_EQ(file_contents(tree.path()), "copied.txt=copied,in/secret.txt=secret,plain.txt=plain");
  // A sealed file whose vault file is gone keeps its session undoable, as
  // the file may come back (a drive mounted again).
  EXPECT_FALSE(stored("s").meta.reverted);
}

// A vault file that cannot be read cannot tell whether it would open: the
// undo fails before anything changes rather than leave it behind under a
// journal marked reverted, also when a vault file before it opens.
TEST_F(UndoSession, AVaultFileThatCannotBeReadStopsTheUndoBeforeAnythingChanges) {
  const SecretText password("correct horse");
  SessionJournal journal = a_run_with_a_sealed_file(password, {});
  tree.write("opens.txt", "opens");
  ASSERT_TRUE(encrypt_file_to_vault(tree / "opens.txt", tree / "opens.txt.vault", password));
  std::filesystem::remove(tree / "opens.txt");
  journal.entries.insert(journal.entries.begin(), entry(at(tree, "@/opens.txt"), at(tree, "@/opens.txt.vault"),
                                                        TransferKind::kRename, 5, std::nullopt, true));
  save(journal);
  const std::string before = tree_testing::tree_state(tree.path());

  FaultyFileSystem faulty;
  faulty.fail_matching(
      FsOp::kOpen, [&](const std::filesystem::path& p) { return p == tree / "secret.txt.vault"; }, EIO);
  auto failed = undo_worker(sessions.path(), "s", password, events, faulty);
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_code(failed.error()), "IO_ERROR");
  EXPECT_EQ(tree_testing::tree_state(tree.path()), before);
  EXPECT_EQ(stored("s"), journal);
  EXPECT_TRUE(events.payloads().empty());
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A journal without a verifier of its password (as all were before sessions
// kept one). One run seals all its files with one password: when some of a session's
// standing vault files open with the password and others do not, those
// others are damaged and no password opens them. Refusing would keep the
// session, and every plain file it moved, from going back for ever, so the
// undo runs and the damaged entries fail alone, their vault files and the
// places they came from untouched. Only when none opens may the password be
// the wrong one: refused untouched, to be undone once it is set.
TEST_F(UndoSession, DamagedVaultFilesFailAloneWhileOneOpensAndNoneOpeningRefusesTheUndo) {
  enum class Damage { kNone, kCutFiveBytes, kFlipOneBit, kCutTo20Bytes, kGone };
  struct Case {
    const char* name;
    std::array<Damage, 4> damage;  // of the vault files of a.txt, b.txt, c.txt, d.txt
    bool right_password;
    bool runs;
    std::vector<std::string> failures;  // newest entry first
  };
  const std::string wrong = "INVALID_INPUT Invalid input: Wrong password or corrupted vault file";
  const std::string too_short = "INVALID_INPUT Invalid input: Encrypted file is too short";
  const std::vector<Case> cases = {
      {"one opens: the undo runs and each damaged entry fails with its vault's error",
       {Damage::kNone, Damage::kCutFiveBytes, Damage::kFlipOneBit, Damage::kCutTo20Bytes}, true, true,
       {too_short, wrong, wrong}},
      {"every vault file is damaged",
       {Damage::kFlipOneBit, Damage::kCutFiveBytes, Damage::kFlipOneBit, Damage::kCutTo20Bytes}, true, false, {}},
      {"the one that would open is gone, the standing ones are damaged",
       {Damage::kGone, Damage::kCutFiveBytes, Damage::kFlipOneBit, Damage::kCutTo20Bytes}, true, false, {}},
      {"all sealed with another password", {Damage::kNone, Damage::kNone, Damage::kNone, Damage::kNone}, false,
       false, {}},
      {"another password in memory: the intact one does not open either, the others are damaged",
       {Damage::kNone, Damage::kCutFiveBytes, Damage::kFlipOneBit, Damage::kCutTo20Bytes}, false, false, {}},
  };
  const SecretText password("correct horse");
  const char* const names[] = {"a.txt", "b.txt", "c.txt", "d.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir case_tree;
    RecordingEventSink case_events;
    case_tree.write("out/plain.txt", "plain");
    std::filesystem::permissions(case_tree / "out/plain.txt", static_cast<std::filesystem::perms>(0604));
    std::vector<JournalEntry> entries = {
        entry(at(case_tree, "@/in/plain.txt"), at(case_tree, "@/out/plain.txt"), TransferKind::kRename, 5)};
    std::filesystem::create_directories(case_tree / "vault");
    std::map<std::string, std::string> damaged;  // vault file -> its bytes after the damage
    for (std::size_t i = 0; i < 4; ++i) {
      const std::string source = std::string("in/") + names[i];
      const std::string vault = std::string("vault/") + names[i] + ".vault";
      case_tree.write(source, std::string("sealed content of ") + names[i]);
      ASSERT_TRUE(encrypt_file_to_vault(case_tree / source, case_tree / vault, password));
      std::filesystem::remove(case_tree / source);
      JournalEntry sealed = entry(at(case_tree, "@/" + source), at(case_tree, "@/" + vault), TransferKind::kRename, 23,
                                  std::nullopt, true);
      sealed.mode = 0640;
      entries.push_back(sealed);

      std::string bytes = case_tree.read(vault);
      switch (c.damage[i]) {
        case Damage::kNone: continue;
        case Damage::kGone: std::filesystem::remove(case_tree / vault); continue;
        case Damage::kCutFiveBytes: bytes.resize(bytes.size() - 5); break;
        case Damage::kFlipOneBit: bytes[bytes.size() / 2] ^= 0x10; break;
        case Damage::kCutTo20Bytes: bytes.resize(20); break;
      }
      case_tree.write(vault, bytes);
      damaged[vault] = bytes;
    }
    const SessionJournal journal = journal_of("s", entries);
    save(journal);
    const std::string before = tree_testing::tree_state(case_tree.path());

    auto report =
        undo_worker(sessions.path(), "s", c.right_password ? password : SecretText("battery staple"), case_events);
    if (!c.runs) {
      expect_refused_untouched(report, kDoNotOpen, case_tree.path(), before, journal, case_events);
      continue;
    }
    ASSERT_TRUE(report) << format_app_error(report.error());
    EXPECT_EQ(report->restored, 2u);
    EXPECT_EQ(failure_texts(*report), c.failures);
    // Only what came back stands where the files came from: no hidden file
    // of a damaged one's content either.
    EXPECT_EQ(file_contents(case_tree / "in"), "a.txt=sealed content of a.txt,plain.txt=plain");
    EXPECT_EQ(mode_of(case_tree / "in/a.txt"), 0640u);
    EXPECT_EQ(mode_of(case_tree / "in/plain.txt"), 0604u);
    EXPECT_FALSE(std::filesystem::exists(case_tree / "vault/a.txt.vault"));
    for (const auto& [vault, bytes] : damaged) EXPECT_EQ(case_tree.read(vault), bytes) << vault;
    // The damaged ones stay where the next undo opens them, should the user
    // put an intact copy in their place.
    EXPECT_FALSE(stored("s").meta.reverted);
  }
}

TEST_F(UndoSession, WithoutTheVaultPasswordAJournalWithSealedFilesIsRefusedUntouched) {
  const SecretText password("correct horse");
  const SessionJournal journal = a_run_with_a_sealed_file(password, {at(tree, "@/out")});
  save(journal);
  const std::string before = tree_testing::tree_state(tree.path());

  auto refused = undo_worker(sessions.path(), "s", std::nullopt, events);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_code(refused.error()), "INVALID_INPUT");
  EXPECT_EQ(format_app_error(refused.error()),
            "Invalid input: Sensitive vault password required to restore encrypted files");
  EXPECT_EQ(tree_testing::tree_state(tree.path()), before);
  EXPECT_EQ(stored("s"), journal);
  EXPECT_TRUE(events.payloads().empty());

  // Once the vault is unlocked the same session is undone whole.
  auto undone = undo_worker(sessions.path(), "s", password, events);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(undone->restored, 2u);
  EXPECT_EQ(file_contents(tree.path()), "plain.txt=plain,secret.txt=secret");
  EXPECT_TRUE(stored("s").meta.reverted);
}

TEST_F(UndoSession, SealedFilesComeBackWithTheirModeAndTimeAndWithoutThemAsTheOwnersAlone) {
  const SecretText password("correct horse");
  const std::int64_t modified_ns = 1'600'000'000'123'456'789;
  for (const char* name : {"kept", "unknown"}) {
    tree.write(name, "secret");
    ASSERT_TRUE(encrypt_file_to_vault(tree / name, tree / (std::string(name) + ".vault"), password));
    std::filesystem::remove(tree / name);
  }
  JournalEntry kept = entry(at(tree, "@/in/kept"), at(tree, "@/kept.vault"), TransferKind::kRename, 6, std::nullopt,
                            true);
  kept.mode = 0640;
  kept.modified_ns = modified_ns;
  save(journal_of("s", {kept, entry(at(tree, "@/unknown"), at(tree, "@/unknown.vault"), TransferKind::kRename, 6,
                                    std::nullopt, true)}));

  auto undone = undo_worker(sessions.path(), "s", password, events);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(undone->restored, 2u);
  EXPECT_EQ(mode_of(tree / "in/kept"), 0640u);
  struct stat info {};
  ASSERT_EQ(::stat((tree / "in/kept").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 123'456'789);
  EXPECT_EQ(mode_of(tree / "unknown"), 0600u);
  // The folder made for a file, where the journal has no mode for it.
  EXPECT_EQ(mode_of(tree / "in"), 0700u);
}

TEST_F(UndoSession, FoldersTheRunRemovedComeBackWithTheirModesBeforeTheFiles) {
  tree.write("r/f.txt", "F");
  SessionJournal journal = journal_of("s", {entry(at(tree, "@/r/sub/f.txt"), at(tree, "@/r/f.txt"))});
  journal.removed_dirs = {{at(tree, "@/r/sub"), 0750},
                          {at(tree, "@/r/empty/inner"), 0700},
                          {at(tree, "@/r/empty"), 0711},
                          {at(tree, "@/r/unrecorded"), std::nullopt},
                          {"relative/ignored", 0777}};
  save(journal);

  auto undone = undo_worker(sessions.path(), "s", std::nullopt, events);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(undone->restored, 1u);
  EXPECT_EQ(file_contents(tree.path()), "r/sub/f.txt=F");
  EXPECT_EQ(mode_of(tree / "r/sub"), 0750u);
  EXPECT_EQ(mode_of(tree / "r/empty"), 0711u);
  EXPECT_EQ(mode_of(tree / "r/empty/inner"), 0700u);
  EXPECT_EQ(mode_of(tree / "r/unrecorded"), 0700u);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "relative"));
}

TEST_F(UndoSession, AMovedLinkGoesBackAlsoWhereItPointsNowhere) {
  tree.write("in/own.txt", "own");
  std::filesystem::create_directories(tree / "out");
  std::filesystem::create_symlink("own.txt", tree / "out/link.txt");  // dangles in out/
  save(journal_of("s", {entry(at(tree, "@/in/link.txt"), at(tree, "@/out/link.txt"))}));

  auto undone = undo_worker(sessions.path(), "s", std::nullopt, events);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(undone->restored, 1u) << undo_report_json(*undone);
  EXPECT_EQ(std::filesystem::read_symlink(tree / "in/link.txt"), "own.txt");
  EXPECT_EQ(tree.read("in/link.txt"), "own");
}

}  // namespace
}  // namespace ordanex
