#include "executor/journal_checkpoint.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/time.hpp"
#include "fs/faulty_file_system.hpp"
#include "fs/noreplace_rename.hpp"
#include "storage/session_files.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/no_link_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using fs_testing::listing;
using std::chrono::milliseconds;

const std::string kId = "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b";

// A journal with `entries` entries and one created folder per two entries.
SessionJournal journal_with(std::size_t entries) {
  SessionJournal journal;
  journal.meta.id = kId;
  journal.meta.created_at = "2026-03-05T14:00:00+01:00";
  journal.meta.roots = {"/in"};
  journal.meta.output_root = "/out";
  for (std::size_t i = 0; i < entries; ++i) {
    journal.entries.push_back(JournalEntry{"/in/f" + std::to_string(i), "/out/d/f" + std::to_string(i),
                                           TransferKind::kRename, i + 1, std::nullopt, false});
    if (i % 2 == 0) journal.created_dirs.push_back("/out/d" + std::to_string(i));
  }
  journal.meta.file_count = entries;
  for (const JournalEntry& entry : journal.entries) journal.meta.total_bytes += entry.size;
  return journal;
}

FileId id_at(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return file_id_of(info);
}

class JournalCheckpointTest : public ::testing::Test {
 protected:
  JournalCheckpoint::SteadyNow clock() {
    return [this] { return std::chrono::steady_clock::time_point(now_); };
  }
  // Entries of the journal as it stands on disk, -1 when there is none.
  long entries_on_disk() {
    auto journal = load_session_journal(tmp_.path(), kId);
    return journal ? static_cast<long>(journal->entries.size()) : -1;
  }

  testing::TempDir tmp_;
  milliseconds now_{0};
};

TEST_F(JournalCheckpointTest, SavesWholeAtTheFirstEntryThenAtMostOnceASecondAndAtTheEnd) {
  JournalCheckpoint checkpoint(tmp_.path(), real_file_system(), clock());
  checkpoint.update(journal_with(0));
  EXPECT_EQ(listing(tmp_.path()), "");

  struct Step {
    milliseconds at;
    std::size_t entries;
    long whole_on_disk;
    bool pending;
  };
  const Step steps[] = {
      {milliseconds(0), 1, 1, false},   // the first entry is saved at once
      {milliseconds(400), 2, 1, true},  // then only appended to the pending log
      {milliseconds(999), 3, 1, true},
      {milliseconds(1000), 4, 4, false},  // a second later, the journal has doubled
      {milliseconds(1500), 5, 4, true},
      {milliseconds(2000), 6, 4, true},  // a second later, but not doubled: the log is enough
      {milliseconds(2500), 8, 4, true},  // doubled, but within the second
      {milliseconds(3000), 9, 9, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.entries);
    now_ = step.at;
    checkpoint.update(journal_with(step.entries));
    EXPECT_EQ(entries_on_disk(), step.whole_on_disk);
    EXPECT_EQ(std::filesystem::exists(pending_journal_path(tmp_.path(), kId)), step.pending);
  }
  auto path = checkpoint.finish(journal_with(10));
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, tmp_ / (kId + ".json"));
  EXPECT_EQ(*load_session_journal(tmp_.path(), kId), journal_with(10));
  EXPECT_EQ(listing(tmp_.path()), kId + ".json");
  EXPECT_EQ(checkpoint.whole_saves(), 4u);
}

TEST_F(JournalCheckpointTest, ARunWithoutEntriesSavesNothing) {
  JournalCheckpoint checkpoint(tmp_.path(), real_file_system(), clock());
  auto path = checkpoint.finish(journal_with(0));
  ASSERT_TRUE(path.has_value());
  EXPECT_FALSE(path->has_value());
  EXPECT_EQ(listing(tmp_.path()), "");
}

// A run that dies leaves its journal and pending log; recovery folds them.
struct Update {
  milliseconds at;
  std::size_t entries;
};

struct CrashCase {
  const char* name;
  std::vector<Update> updates;
  std::function<void(FaultyFileSystem&)> inject;  // faults while the run went on
  std::size_t cut;                                // bytes cut off the end of the pending log
  std::size_t recovered;                          // entries in the journal after recovery
};

const std::vector<Update> kFiveQuickEntries = {{milliseconds(0), 1},
                                               {milliseconds(100), 2},
                                               {milliseconds(200), 3},
                                               {milliseconds(300), 4},
                                               {milliseconds(400), 5}};

const CrashCase kCrashCases[] = {
    {"entries only in the pending log", kFiveQuickEntries, nullptr, 0, 5},
    {"a last line torn by the death", kFiveQuickEntries, nullptr, 7, 4},
    {"no whole save ever succeeded",
     {{milliseconds(0), 1}, {milliseconds(100), 2}, {milliseconds(200), 3}},
     [](FaultyFileSystem& fs) {
       fs.fail_matching(
           FsOp::kRename, [](const std::filesystem::path& p) { return p.extension() == ".json"; }, EIO);
     },
     0,
     3},
    {"a log that outlived the whole save holding its lines",
     {{milliseconds(0), 1}, {milliseconds(100), 2}, {milliseconds(2000), 3}},
     [](FaultyFileSystem& fs) {
       fs.fail_matching(
           FsOp::kUnlink, [](const std::filesystem::path& p) { return p.extension() == ".pending"; }, EIO);
     },
     0,
     3},
    {"an append that failed after the log had taken lines", kFiveQuickEntries,
     [](FaultyFileSystem& fs) {
       // The log takes the lines of entries 2 and 3, then the line of entry 4 fails.
       fs.add_rule(FaultRule{.op = FsOp::kWrite, .error = EIO, .skip = 2, .matches = [](const FsCall& call) {
                               return call.path.extension() == ".pending";
                             }});
     },
     0, 5},
};

TEST_F(JournalCheckpointTest, RecoveryFoldsThePendingLogOfADeadRunIntoItsJournal) {
  for (const CrashCase& c : kCrashCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    {
      FaultyFileSystem fs;
      if (c.inject) c.inject(fs);
      JournalCheckpoint checkpoint(dir.path(), fs, clock());
      for (const Update& update : c.updates) {
        now_ = update.at;
        checkpoint.update(journal_with(update.entries));
      }
    }  // the process dies here: no finish()
    const auto log_path = pending_journal_path(dir.path(), kId);
    ASSERT_TRUE(std::filesystem::exists(log_path));
    if (c.cut > 0) std::filesystem::resize_file(log_path, std::filesystem::file_size(log_path) - c.cut);

    EXPECT_EQ(recover_interrupted_journals(dir.path()), 1u);
    auto journal = load_session_journal(dir.path(), kId);
    ASSERT_TRUE(journal.has_value());
    EXPECT_EQ(*journal, journal_with(c.recovered));
    EXPECT_EQ(listing(dir.path()), kId + ".json");
    EXPECT_EQ(recover_interrupted_journals(dir.path()), 0u);
  }
}

TEST_F(JournalCheckpointTest, ALogTooLargeToBeAJournalIsLeftWhereItIsUnread) {
  // A sparse file takes no room but claims more than any journal holds.
  const auto log_path = pending_journal_path(tmp_.path(), kId);
  tmp_.write(log_path.filename().string(), "");
  std::filesystem::resize_file(log_path, kMaxJournalFileBytes + 1);
  const log::ScopedCapture capture;
  EXPECT_EQ(recover_interrupted_journals(tmp_.path()), 0u);
  EXPECT_EQ(capture.with_message("pending journal not recovered").size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(log_path), kMaxJournalFileBytes + 1);
}

TEST_F(JournalCheckpointTest, TheLogOfALivingRunIsLeftAloneAndADeadOnesIsMendedByTheNextRun) {
  auto living = std::make_unique<JournalCheckpoint>(tmp_.path(), real_file_system(), clock());
  living->update(journal_with(1));
  living->update(journal_with(2));
  EXPECT_EQ(recover_interrupted_journals(tmp_.path()), 0u);
  JournalCheckpoint other_run(tmp_.path(), real_file_system(), clock());
  EXPECT_TRUE(std::filesystem::exists(pending_journal_path(tmp_.path(), kId)));
  EXPECT_EQ(entries_on_disk(), 1);

  living.reset();  // the run dies
  JournalCheckpoint next_run(tmp_.path(), real_file_system(), clock());
  EXPECT_EQ(entries_on_disk(), 2);
  EXPECT_EQ(listing(tmp_.path()), kId + ".json");
}

TEST_F(JournalCheckpointTest, AFailingSaveIsLoggedAndTheFinalErrorReturned) {
  FaultyFileSystem fs;
  fs.fail_matching(
      FsOp::kRename, [](const std::filesystem::path& p) { return p.extension() == ".json"; }, ENOSPC);
  const log::ScopedCapture capture;
  JournalCheckpoint checkpoint(tmp_.path(), fs, clock());
  checkpoint.update(journal_with(1));
  EXPECT_EQ(capture.with_message("journal checkpoint failed").size(), 1u);
  auto path = checkpoint.finish(journal_with(2));
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(error_code(path.error()), "IO_ERROR");
  // The pending log stays as the one record of the run.
  EXPECT_TRUE(std::filesystem::exists(pending_journal_path(tmp_.path(), kId)));
}

TEST_F(JournalCheckpointTest, AFoldInKeepsTheStoredMetaAndRefusesLinesOfAnotherSession) {
  const std::string other = "9c1d5e2a-7b3f-4e8a-b6d4-2f1e0a9c8b7d";
  // B's journal, and a log of A whose lines carry B's id.
  SessionJournal b = journal_with(1);
  b.meta.id = other;
  ASSERT_TRUE(save_session_journal(tmp_.path(), b).has_value());
  SessionJournal forged = journal_with(3);
  forged.meta.id = other;
  std::string forged_log = "0 0 ";
  append_compact_journal(forged_log, forged.meta, forged.entries, forged.created_dirs);
  tmp_.write(kId + ".pending", forged_log + "\n");
  // A reverted journal, and a leftover log saying it is not.
  const std::string third = "3f2e1d0c-4b5a-4968-8776-a5b4c3d2e1f0";
  SessionJournal reverted = journal_with(1);
  reverted.meta.id = third;
  reverted.meta.reverted = true;
  reverted.meta.reverted_at = "2026-03-06T09:00:00+01:00";
  ASSERT_TRUE(save_session_journal(tmp_.path(), reverted).has_value());
  SessionJournal grown = journal_with(2);
  grown.meta.id = third;
  std::string grown_log = "1 1 ";
  append_compact_journal(grown_log, grown.meta, std::span(grown.entries).subspan(1),
                         std::span(grown.created_dirs).subspan(1));
  tmp_.write(third + ".pending", grown_log + "\n");

  const log::ScopedCapture capture;
  recover_interrupted_journals(tmp_.path());
  EXPECT_EQ(capture.with_message("pending journal line of another session refused").size(), 1u);
  EXPECT_EQ(load_session_journal(tmp_.path(), other).value(), b);
  EXPECT_EQ(entries_on_disk(), -1);
  auto kept = load_session_journal(tmp_.path(), third);
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(kept->meta.reverted);
  EXPECT_EQ(kept->meta.reverted_at, reverted.meta.reverted_at);
  EXPECT_EQ(kept->entries, grown.entries);
  EXPECT_EQ(kept->meta.file_count, 2u);
}

TEST_F(JournalCheckpointTest, ALogThatCannotBeLockedIsNotWrittenAndTheCheckpointFails) {
  FaultyFileSystem fs;
  fs.fail_nth(FsOp::kFlock, 1, ENOLCK);
  JournalCheckpoint checkpoint(tmp_.path(), fs, clock());
  const TransferIntent intent{journal_with(1).entries[0], false, {}};
  EXPECT_FALSE(checkpoint.record_intent(journal_with(0).meta, intent).has_value());
  EXPECT_TRUE(checkpoint.record_intent(journal_with(0).meta, intent).has_value());  // locked this time
}

TEST_F(JournalCheckpointTest, AnUpdateFailsWhenTheEntryCouldBeNeitherSavedNorLogged) {
  FaultyFileSystem fs;
  fs.fail_matching(
      FsOp::kOpen, [](const std::filesystem::path& p) { return p.extension() != ""; }, ENOSPC);
  JournalCheckpoint checkpoint(tmp_.path(), fs, clock());
  auto updated = checkpoint.update(journal_with(1));
  ASSERT_FALSE(updated.has_value());
  EXPECT_NE(format_app_error(updated.error()).find("No space left on device"), std::string::npos);
  fs.clear();
  now_ += milliseconds(100);
  EXPECT_TRUE(checkpoint.update(journal_with(2)).has_value());
}

// A run as the executor drives it: each file's intent, its move, then its
// entry. An entry that is just what its intent announced waits for the next
// intent's write; a kill before that leaves the intent last in the log, and
// recovery gives the same entry from the disk.
TEST_F(JournalCheckpointTest, AnAnnouncedEntryGoesWithTheNextIntentAndAKillBeforeThatLosesNothing) {
  struct Case {
    const char* name;
    bool recorded_as_announced;  // the entry is the intent's own (a plain move)
    std::size_t log_writes;      // writes into the pending log for six files, before the kill
    bool noted_after = false;    // the size and time of the file left are noted after the transfer, as the run does
    bool noted_other = false;    // the transfer noted another time than its intent told (the file was touched)
  };
  const Case cases[] = {
      {"a plain move: one write per file", true, 6},
      {"a plain move, the size and time of the file left noted after it: one write per file", true, 6, true},
      {"a plain move whose file was touched between its intent and its rename: one write per file", true, 6, false,
       true},
      {"an entry the intent could not tell (an overwrite's backup): written at once", false, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto sessions = dir / "sessions";
    FaultyFileSystem fs;
    std::size_t log_writes = 0;
    fs.add_rule(FaultRule{.op = FsOp::kWrite,
                          .times = -1,
                          .matches = [](const FsCall& call) { return call.path.extension() == ".pending"; },
                          .before = [&](const FsCall&) { ++log_writes; }});
    SessionJournal journal = journal_with(0);
    std::string log_at_kill;
    std::size_t writes_at_kill = 0;
    {
      JournalCheckpoint checkpoint(sessions, fs, clock());
      for (int i = 0; i < 6; ++i) {
        now_ = milliseconds(100 * i);
        const auto source = dir.write("in/f" + std::to_string(i), "v");
        const auto destination = dir / ("out/f" + std::to_string(i));
        JournalEntry entry{source.string(), destination.string(), TransferKind::kRename, 1, std::nullopt, false};
        entry.destination_inode = id_at(source).inode;  // a rename keeps it, and its birth time
        entry.destination_born_ns = real_file_system().lstat_born(source)->born_ns;
        // What the file it leaves is, as the run and a recovery find it.
        const auto leaving = real_file_system().lstat(source);
        entry.destination_size = static_cast<std::uint64_t>(leaving->st_size);
        entry.destination_modified_ns = nanoseconds_of(leaving->st_mtim);
        TransferIntent intent{entry, false, {}};
        if (c.noted_after) {
          intent.entry.destination_size.reset();
          intent.entry.destination_modified_ns.reset();
        }
        if (c.noted_other) *intent.entry.destination_modified_ns -= 1000;
        intent.moving = id_at(source);
        ASSERT_TRUE(checkpoint.record_intent(journal.meta, intent).has_value());
        std::filesystem::create_directories(destination.parent_path());
        std::filesystem::rename(source, destination);
        if (!c.recorded_as_announced) entry.backup_path = destination.string() + ".replaced";
        journal.entries.push_back(entry);
        ASSERT_TRUE(checkpoint.update(journal).has_value());
      }
      log_at_kill = dir.read("sessions/" + kId + ".pending");
      writes_at_kill = log_writes;
    }  // what a kill leaves is the log as it stood; the destructor writes what it held
    EXPECT_EQ(writes_at_kill, c.log_writes);
    dir.write("sessions/" + kId + ".pending", log_at_kill);

    EXPECT_EQ(recover_interrupted_journals(sessions), 1u);
    auto recovered = load_session_journal(sessions, kId);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->entries, journal.entries);
    EXPECT_EQ(listing(sessions), kId + ".json");
  }
}

// Where links are refused a transfer claims its name by creating it empty;
// a name some file holds already is never claimed. A kill right after such
// a placing failed (the file of the user there, empty, is what O_EXCL
// found) leaves that file to the user: recovery removes only a placeholder
// of the run's own.
TEST_F(JournalCheckpointTest, AKillAfterAPlacingFoundTheNameHeldLeavesTheFileThereAlone) {
  struct Case {
    const char* name;
    bool undo;
    const char* left;
  };
  const Case cases[] = {
      {"a run's move onto a user's empty file", false, "in:f out:f"},
      {"an undo's move back onto a user's empty file", true, "in:f out:f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto sessions = dir / "sessions";
    testing::NoLinkFileSystem fs;
    const auto source = dir / "in/f";
    const auto destination = dir / "out/f";
    const auto from = c.undo ? destination : source;
    const auto to = c.undo ? source : destination;
    dir.write(from.lexically_relative(dir.path()).string(), "mine");
    dir.write(to.lexically_relative(dir.path()).string(), "");  // the user's own, empty
    SessionJournal journal = journal_with(0);
    std::string log_at_kill;
    {
      JournalCheckpoint checkpoint(sessions, fs, clock());
      TransferIntent intent{
          JournalEntry{source.string(), destination.string(), TransferKind::kRename, 4, std::nullopt, false},
          c.undo,
          {}};
      intent.moving = id_at(from);
      ASSERT_TRUE(checkpoint.record_intent(journal.meta, intent).has_value());
      auto placed = rename_noreplace_os(from, to, fs, &checkpoint.claims());
      ASSERT_FALSE(placed);
      EXPECT_EQ(placed.error(), EEXIST);
      log_at_kill = dir.read("sessions/" + kId + ".pending");
    }
    dir.write("sessions/" + kId + ".pending", log_at_kill);
    recover_interrupted_journals(sessions, fs);

    EXPECT_EQ("in:" + listing(dir / "in") + " out:" + listing(dir / "out"), c.left);
    EXPECT_EQ(dir.read(from.lexically_relative(dir.path()).string()), "mine");
  }
}

// The verifier of the password a run seals with is logged before its first
// sealed file's intent: a run that dies after sealing leaves it to its
// journal, whether that was saved whole before (with plain files only) or
// is made from the log alone.
TEST_F(JournalCheckpointTest, TheVaultVerifierOfADeadRunReachesItsJournal) {
  for (const bool plain_first : {true, false}) {
    SCOPED_TRACE(plain_first ? "saved whole with a plain file first" : "the sealed file first, killed in its transfer");
    testing::TempDir dir;
    const auto sessions = dir / "sessions";
    SessionJournal journal = journal_with(0);
    std::string log_at_kill;
    {
      JournalCheckpoint checkpoint(sessions, real_file_system(), clock());
      if (plain_first) {
        journal.entries.push_back(JournalEntry{(dir / "in/plain").string(), dir.write("out/plain", "p").string(),
                                               TransferKind::kRename, 1, std::nullopt, false});
        ASSERT_TRUE(checkpoint.update(journal).has_value());  // saved whole, without a verifier
      }
      journal.vault_verifier = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaA";
      ASSERT_TRUE(checkpoint.record_verifier(journal).has_value());
      const JournalEntry sealed{(dir / "in/secret").string(),
                                (dir / "out/secret.vault").string(),
                                TransferKind::kRename,
                                6,
                                std::nullopt,
                                true};
      ASSERT_TRUE(checkpoint.record_intent(journal.meta, TransferIntent{sealed, false, {}}).has_value());
      const auto vault = dir.write("out/secret.vault", "sealed bytes");
      struct stat info {};
      ASSERT_EQ(::lstat(vault.c_str(), &info), 0);
      ASSERT_TRUE(checkpoint.record_made(kId, identity_of(info)).has_value());
      if (plain_first) {
        journal.entries.push_back(sealed);
        ASSERT_TRUE(checkpoint.update(journal).has_value());
      }
      log_at_kill = dir.read("sessions/" + kId + ".pending");
    }
    dir.write("sessions/" + kId + ".pending", log_at_kill);

    EXPECT_EQ(recover_interrupted_journals(sessions), 1u);
    auto recovered = load_session_journal(sessions, kId);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->entries.size(), plain_first ? 2u : 1u);
    EXPECT_EQ(recovered->vault_verifier, journal.vault_verifier);
  }
}

// A run records the folders it is about to make before it makes them, and a
// transfer that failed after its intent at once: a kill right after either
// leaves a log from which recovery lists every folder and never takes a file
// that reached its destination some other way (here: moved there by hand)
// for the run's. A run that ends with no entry removes the folders it made.
TEST_F(JournalCheckpointTest, FoldersAreLoggedBeforeTheyAreMadeAndAFailedTransferIsNeverSettledAsDone) {
  struct Case {
    const char* name;
    bool first_moves;  // a first file moved before the one that fails
    bool finished;     // the run reaches finish(); else it dies right after the failure line
  };
  const Case cases[] = {
      {"the only file fails, killed at once", false, false},
      {"the only file fails, the run ends", false, true},
      {"a second file fails, killed at once", true, false},
      {"a second file fails, the run ends", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto sessions = dir / "sessions";
    SessionJournal journal = journal_with(0);
    std::string log_at_kill;
    {
      JournalCheckpoint checkpoint(sessions, real_file_system(), clock());
      auto place = [&](const std::string& name, const std::string& folder) {
        const auto source = dir.write("in/" + name, name);
        const auto destination = dir / "out" / folder / name;
        journal.created_dirs.push_back((dir / "out" / folder).string());
        EXPECT_TRUE(checkpoint.record_folders(journal).has_value());
        std::filesystem::create_directories(destination.parent_path());
        TransferIntent intent{
            JournalEntry{source.string(), destination.string(), TransferKind::kRename, 1, std::nullopt, false}};
        intent.moving = id_at(source);
        EXPECT_TRUE(checkpoint.record_intent(journal.meta, intent).has_value());
        return std::pair(source, destination);
      };
      if (c.first_moves) {
        auto [source, destination] = place("a", "A");
        std::filesystem::rename(source, destination);
        journal.entries.push_back(
            JournalEntry{source.string(), destination.string(), TransferKind::kRename, 1, std::nullopt, false});
        ASSERT_TRUE(checkpoint.update(journal).has_value());
      }
      // Its file is moved to the planned place by hand between the intent
      // and the run's rename, which then finds no source.
      auto [source, destination] = place("b", "B");
      std::filesystem::rename(source, destination);
      ASSERT_TRUE(checkpoint.record_failed(kId).has_value());
      if (c.finished) {
        ASSERT_TRUE(checkpoint.finish(journal).has_value());
      } else {
        log_at_kill = dir.read("sessions/" + kId + ".pending");
      }
    }
    if (!c.finished) {
      dir.write("sessions/" + kId + ".pending", log_at_kill);
      recover_interrupted_journals(sessions);
    }
    auto saved = load_session_journal(sessions, kId);
    if (!c.first_moves) {
      EXPECT_FALSE(saved.has_value());
      EXPECT_EQ(listing(sessions), "");
      EXPECT_FALSE(std::filesystem::exists(dir / "out/A"));
    } else {
      ASSERT_TRUE(saved.has_value());
      ASSERT_EQ(saved->entries.size(), 1u);
      EXPECT_EQ(saved->entries[0].source_path, (dir / "in/a").string());
      EXPECT_EQ(saved->created_dirs, (std::vector<std::string>{(dir / "out/A").string(), (dir / "out/B").string()}));
    }
    // The file moved by hand stays where it was put, and keeps its folder.
    EXPECT_EQ(dir.read("out/B/b"), "b");
  }
  {
    SCOPED_TRACE("a run whose folders were made and that moved nothing into them");
    testing::TempDir dir;
    SessionJournal journal = journal_with(0);
    JournalCheckpoint checkpoint(dir / "sessions", real_file_system(), clock());
    journal.created_dirs = {(dir / "out").string(), (dir / "out/C").string()};
    ASSERT_TRUE(checkpoint.record_folders(journal).has_value());
    std::filesystem::create_directories(dir / "out/C");
    ASSERT_TRUE(checkpoint.finish(journal).has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    EXPECT_EQ(listing(dir / "sessions"), "");
  }
}

// A recovery waits for the lock of a log whose writer just saved whole and
// removed it; meanwhile the writer starts a new log under the same name.
// The recovery must leave that living log alone: it reads and removes only
// the file it locked.
TEST_F(JournalCheckpointTest, RecoveryReadsAndRemovesOnlyTheLogItLocked) {
  const auto log_path = pending_journal_path(tmp_.path(), kId);
  SessionJournal dead = journal_with(1);
  std::string dead_line = "0 0 ";
  append_compact_journal(dead_line, dead.meta, dead.entries, dead.created_dirs);
  tmp_.write(kId + ".pending", dead_line + "\n");
  SessionJournal live = journal_with(3);
  std::string live_line = "0 0 ";
  append_compact_journal(live_line, live.meta, live.entries, live.created_dirs);

  FaultyFileSystem fs;
  UniqueFd writer;  // the living run's descriptor, locked
  bool swapped = false;
  auto swap = [&](const FsCall&) {
    if (std::exchange(swapped, true)) return;
    std::filesystem::remove(log_path);
    tmp_.write(kId + ".pending", live_line + "\n");
    writer = UniqueFd(::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_EQ(::flock(writer.get(), LOCK_EX | LOCK_NB), 0);
  };
  // Between the recovery's first look at the log and its reading of it.
  fs.add_rule(FaultRule{.op = FsOp::kFlock, .times = -1, .before = swap});
  fs.add_rule(FaultRule{.op = FsOp::kOpen,
                        .skip = 1,
                        .times = -1,
                        .matches = [&](const FsCall& call) { return call.path == log_path; },
                        .before = swap});
  recover_interrupted_journals(tmp_.path(), fs);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(tmp_.read(kId + ".pending"), live_line + "\n");
  EXPECT_EQ(entries_on_disk(), -1);
}

// Two processes: one keeps a journal through many whole saves (each starts
// a new log under the same name) while another recovers again and again.
// When the first dies, every entry it recorded is on disk.
TEST_F(JournalCheckpointTest, ARecoveryInAnotherProcessNeverTakesTheLogOfALivingRun) {
  constexpr std::size_t kEntries = 3000;
  const auto stop = tmp_ / "stop";
  const auto sessions = tmp_ / "sessions";
  std::filesystem::create_directories(sessions);
  const pid_t recoverer = ::fork();
  ASSERT_NE(recoverer, -1);
  if (recoverer == 0) {
    while (!std::filesystem::exists(stop)) recover_interrupted_journals(sessions);
    ::_exit(0);
  }
  SessionJournal journal = journal_with(0);
  std::string log_at_death;
  {
    // A second passes between two updates: the journal is saved whole each
    // time it doubled, and its log starts afresh.
    JournalCheckpoint checkpoint(sessions, real_file_system(), clock());
    for (std::size_t i = 0; i < kEntries; ++i) {
      now_ += milliseconds(1000);
      journal.entries.push_back(JournalEntry{"/in/f" + std::to_string(i), "/out/f" + std::to_string(i),
                                             TransferKind::kRename, 1, std::nullopt, false});
      ASSERT_TRUE(checkpoint.update(journal).has_value());
    }
  }  // dies without finish()
  tmp_.write("stop", "");
  int status = 0;
  ASSERT_EQ(::waitpid(recoverer, &status, 0), recoverer);
  recover_interrupted_journals(sessions);
  auto recovered = load_session_journal(sessions, kId);
  ASSERT_TRUE(recovered.has_value());
  EXPECT_EQ(recovered->entries.size(), kEntries);
}

// A journal file whose stored id names another session (damaged or edited)
// is never saved under that id: it would replace that session's journal.
TEST_F(JournalCheckpointTest, AJournalNamingAnotherSessionIsLeftAloneWithItsLog) {
  const std::string other = "9c1d5e2a-7b3f-4e8a-b6d4-2f1e0a9c8b7d";
  SessionJournal others = journal_with(1);
  others.meta.id = other;
  ASSERT_TRUE(save_session_journal(tmp_.path(), others).has_value());
  // kId's file holds a journal that says it is `other`'s.
  SessionJournal misnamed = journal_with(2);
  misnamed.meta.id = other;
  tmp_.write(kId + ".json", serialize_session_journal(misnamed));
  std::string line = "2 1 ";
  SessionJournal grown = journal_with(3);
  append_compact_journal(line, grown.meta, std::span(grown.entries).subspan(2), {});
  tmp_.write(kId + ".pending", line + "\n");

  const log::ScopedCapture capture;
  EXPECT_EQ(recover_interrupted_journals(tmp_.path()), 0u);
  EXPECT_EQ(capture.with_message("pending journal left: its journal names another session").size(), 1u);
  EXPECT_EQ(load_session_journal(tmp_.path(), other).value(), others);
  EXPECT_EQ(tmp_.read(kId + ".json"), serialize_session_journal(misnamed));
  EXPECT_TRUE(std::filesystem::exists(pending_journal_path(tmp_.path(), kId)));
}

// A clean-up records each folder before it goes; a run killed during it
// leaves a log from which recovery lists every folder removed, each once,
// with its mode.
TEST_F(JournalCheckpointTest, AFolderIsInTheLogBeforeItGoesAndRecoveryListsItWithItsMode) {
  struct Removal {
    const char* path;
    std::uint32_t mode;
    bool removed;  // false: recorded, then the folder stayed
  };
  struct Case {
    const char* name;
    bool entry_waits_for_next_intent;  // the last entry is only a held line when the clean-up starts
    std::vector<Removal> removals;
    std::vector<RemovedDir> recovered;
  };
  const Case cases[] = {
      {"folders after the entries of the whole save",
       false,
       {{"/in/a/b", 0705, true}, {"/in/a", 0750, true}, {"/in/e", 0711, true}},
       {{"/in/a/b", 0705}, {"/in/a", 0750}, {"/in/e", 0711}}},
      {"a folder recorded that then stayed",
       false,
       {{"/in/a", 0750, true}, {"/in/busy", 0755, false}, {"/in/e", 0711, true}},
       {{"/in/a", 0750}, {"/in/busy", 0755}, {"/in/e", 0711}}},
      {"after an entry held for the next intent", true, {{"/in/e", 0711, true}}, {{"/in/e", 0711}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    SessionJournal journal = journal_with(2);
    std::string log_at_kill;
    {
      JournalCheckpoint checkpoint(dir.path(), real_file_system(), clock());
      ASSERT_TRUE(checkpoint.update(journal).has_value());  // the first whole save
      if (c.entry_waits_for_next_intent) {
        const TransferIntent intent{journal_with(3).entries[2], false, {}};
        ASSERT_TRUE(checkpoint.record_intent(journal.meta, intent).has_value());
        journal.entries.push_back(intent.entry);
        journal.meta.file_count = 3;
        ASSERT_TRUE(checkpoint.update(journal).has_value());
      }
      for (const Removal& removal : c.removals) {
        const RemovedDir folder{removal.path, removal.mode};
        ASSERT_TRUE(checkpoint.record_removal(journal, folder).has_value());
        if (removal.removed) journal.removed_dirs.push_back(folder);
      }
      log_at_kill = dir.read(kId + ".pending");
    }  // killed before finish(): the log as it stood is all there is
    dir.write(kId + ".pending", log_at_kill);

    EXPECT_EQ(recover_interrupted_journals(dir.path()), 1u);
    auto recovered = load_session_journal(dir.path(), kId);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->entries, journal.entries);
    EXPECT_EQ(recovered->removed_dirs, c.recovered);
  }
}

TEST_F(JournalCheckpointTest, RemovedFoldersAreRecordedOnlyForARunWithEntriesAndAFailedRecordFails) {
  {
    testing::TempDir dir;
    JournalCheckpoint checkpoint(dir.path(), real_file_system(), clock());
    EXPECT_TRUE(checkpoint.record_removal(journal_with(0), RemovedDir{"/in/a", 0750}).has_value());
    EXPECT_EQ(listing(dir.path()), "");  // a run that moved nothing leaves nothing
  }
  {
    testing::TempDir dir;
    FaultyFileSystem fs;
    JournalCheckpoint checkpoint(dir.path(), fs, clock());
    ASSERT_TRUE(checkpoint.update(journal_with(1)).has_value());
    fs.fail_matching(
        FsOp::kOpen, [](const std::filesystem::path& p) { return p.extension() == ".pending"; }, ENOSPC);
    const log::ScopedCapture capture;
    EXPECT_FALSE(checkpoint.record_removal(journal_with(1), RemovedDir{"/in/a", 0750}).has_value());
    EXPECT_EQ(capture.with_message("journal checkpoint failed").size(), 1u);
  }
}

// Folders that reach the journal without being recorded first are still
// logged by the next update, and a whole save counts them as on disk.
TEST_F(JournalCheckpointTest, AnUpdateLogsRemovedFoldersNotRecordedBefore) {
  testing::TempDir dir;
  SessionJournal journal = journal_with(1);
  std::string log_at_kill;
  std::size_t log_lines = 0;
  {
    JournalCheckpoint checkpoint(dir.path(), real_file_system(), clock());
    ASSERT_TRUE(checkpoint.update(journal).has_value());
    journal.removed_dirs.push_back(RemovedDir{"/in/a", 0750});
    journal.removed_dirs.push_back(RemovedDir{"/in/e", std::nullopt});
    ASSERT_TRUE(checkpoint.update(journal).has_value());
    ASSERT_TRUE(checkpoint.update(journal).has_value());  // nothing new: nothing written
    log_at_kill = dir.read(kId + ".pending");
    log_lines = static_cast<std::size_t>(std::count(log_at_kill.begin(), log_at_kill.end(), '\n'));
  }
  EXPECT_EQ(log_lines, 1u);
  dir.write(kId + ".pending", log_at_kill);
  EXPECT_EQ(recover_interrupted_journals(dir.path()), 1u);
  EXPECT_EQ(load_session_journal(dir.path(), kId).value(), journal);
}

}  // namespace
}  // namespace ordanex
