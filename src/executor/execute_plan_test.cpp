/*
 * Runs execute_plan on real folders made for each case, then checks three things: the
 * ExecutionReport counts and failure codes, the SessionJournal entries kept for undo, and what
 * actually stands on disk. Plans come from plan_item and plan_of. An ExecutionContext carries the
 * optional pieces: a FaultyFileSystem whose rules fail or intercept chosen calls, a clock, an
 * event sink with its progress tick, a cancel flag and journal callbacks. Most tests walk a table
 * of cases under SCOPED_TRACE, each in its own TempDir, so one case's leftovers cannot reach the
 * next. Backup names can be predicted only because every run that overwrites uses the fixture's
 * fixed clock.
 */
#include "executor/execute_plan.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "analysis/file_hash.hpp"
#include "analysis/progress_event.hpp"
#include "base/log.hpp"
#include "base/time.hpp"
#include "executor/backup_file.hpp"
#include "executor/executor_test_support.hpp"
#include "fs/faulty_file_system.hpp"
#include "planner/destination_names.hpp"
#include "testing/fs_test_helpers.hpp"
#include "testing/temp_dir.hpp"
#include "vault/vault_file.hpp"

namespace ordanex {
namespace {

using executor_testing::plain_settings;
using executor_testing::plan_item;
using executor_testing::plan_of;
using executor_testing::test_password;
using fs_testing::listing;

// The two contents differ in length, 11 bytes against 3, so a size in the report or journal shows
// which file it came from. kNow feeds the fixed and stepping clocks, and backup_name builds names
// from local_fields(kNow), so it matches the executor's backup names only for runs given a clock
// standing at this time.
const std::string kNew = "new content";
const std::string kOld = "old";
const TimePoint kNow = std::chrono::sys_days(std::chrono::year(2026) / 3 / 5) + std::chrono::hours(14);

// Opening with "wb" truncates an existing file and creates a missing one. Fault rules call this in
// their before hook to plant a "stranger" at the destination just ahead of the executor's own
// call.
void testing_write(const std::filesystem::path& path, const std::string& content) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
}

// This is the exact message the executor gives when a destination is taken. It is reused for
// conflicts under the rename and skip policies and for a file planned onto itself.
std::string exists_message(const std::filesystem::path& destination) {
  return "Invalid input: Destination already exists: " + destination.string();
}

// Records every progress report of a run: its clock moves on 100 ms at
// each reading, so the throttle lets every report pass.
struct RecordedProgress {
  RecordingEventSink events;
  ProgressTick tick{0};
  executor_testing::SteppingClock clock{kNow, std::chrono::milliseconds(100)};
  // The returned context stores pointers to this object's members, so the RecordedProgress must
  // outlive every run that uses it.
  ExecutionContext context() {
    ExecutionContext context;
    context.events = &events;
    context.progress_tick = &tick;
    context.clock = &clock;
    return context;
  }
};

class ExecutePlanTest : public ::testing::Test {
 protected:
  // Every run made through here gets the test vault password, so sealed items can succeed, and the
  // fixed clock, so backup names equal backup_name(destination, attempt). The fs pointer is passed
  // through as given, null when the test injects no fault.
  ExecutionOutcome run(const OrganizationPlan& plan, const AppSettings& settings, FileSystem* fs = nullptr) {
    ExecutionContext context;
    context.vault_password = test_password();
    context.fs = fs;
    context.clock = &clock_;
    return execute_plan(plan, settings, context);
  }
  // The SHA-256 of `content`, through a file of the test.
  std::string digest_of(const std::string& content) {
    // Each call rewrites the same probe file, so the digest is of exactly `content`. The result of
    // hash_file is dereferenced, so the probe must be readable.
    auto path = tmp_.write("digest/probe", content);
    return *hash_file(path, true);
  }
  // Attempt 0 is the first backup of a destination within a second; a second backup of the same
  // destination in that second takes attempt 1, as the two-overwrite test checks.
  std::string backup_name(const std::filesystem::path& destination, int attempt = 0) {
    return backup_file_name(destination, local_fields(kNow), attempt);
  }

  testing::TempDir tmp_;
  FixedClock clock_{kNow};
};

// ---------------------------------------------------------------------------
// Every transfer: move or copy, a free or taken destination under each
// policy, plain or sealed into a vault file.

enum class Taken { kFree, kRename, kSkip, kOverwrite };

// One row of the transfer table. kind is checked only when succeeds is true, so failing rows leave
// it value-initialised with {}.
struct TransferCase {
  const char* name;
  FileOperation operation;
  Taken taken;
  bool sealed;
  bool succeeds;
  TransferKind kind;
};

// Sixteen rows: move and copy, each plain or sealed, against a free name and against a taken name
// under each of the three policies. Rename and skip on a taken name are expected to fail alike
// with INVALID_INPUT and leave the old file. An overwriting move records kOverwrite, while a copy
// over a file still records kCopy.
const TransferCase kTransferCases[] = {
    {"move to a free name", FileOperation::kMove, Taken::kFree, false, true, TransferKind::kRename},
    {"move to a name taken, policy rename", FileOperation::kMove, Taken::kRename, false, false, {}},
    {"move to a name taken, policy skip", FileOperation::kMove, Taken::kSkip, false, false, {}},
    {"move over a file, policy overwrite", FileOperation::kMove, Taken::kOverwrite, false, true,
     TransferKind::kOverwrite},
    {"copy to a free name", FileOperation::kCopy, Taken::kFree, false, true, TransferKind::kCopy},
    {"copy to a name taken, policy rename", FileOperation::kCopy, Taken::kRename, false, false, {}},
    {"copy to a name taken, policy skip", FileOperation::kCopy, Taken::kSkip, false, false, {}},
    {"copy over a file, policy overwrite", FileOperation::kCopy, Taken::kOverwrite, false, true, TransferKind::kCopy},
    {"seal and move to a free name", FileOperation::kMove, Taken::kFree, true, true, TransferKind::kRename},
    {"seal and move to a name taken, policy rename", FileOperation::kMove, Taken::kRename, true, false, {}},
    {"seal and move to a name taken, policy skip", FileOperation::kMove, Taken::kSkip, true, false, {}},
    {"seal and move over a file, policy overwrite", FileOperation::kMove, Taken::kOverwrite, true, true,
     TransferKind::kOverwrite},
    {"seal a copy to a free name", FileOperation::kCopy, Taken::kFree, true, true, TransferKind::kCopy},
    {"seal a copy to a name taken, policy rename", FileOperation::kCopy, Taken::kRename, true, false, {}},
    {"seal a copy to a name taken, policy skip", FileOperation::kCopy, Taken::kSkip, true, false, {}},
    {"seal a copy over a file, policy overwrite", FileOperation::kCopy, Taken::kOverwrite, true, true,
     TransferKind::kCopy},
};

TEST_F(ExecutePlanTest, TransfersEveryKindAndNeverReplacesWithoutABackup) {
  // The vault probe runs once for the whole loop. Sealed rows are skipped where vault files cannot
  // be made, so the plain rows are still covered.
  const bool vault = executor_testing::vault_available(tmp_ / "vault-probe");
  for (const TransferCase& c : kTransferCases) {
    SCOPED_TRACE(c.name);
    if (c.sealed && !vault) continue;
    testing::TempDir dir;
    const auto source = dir.write("in/a.txt", kNew);
    // Taken before the run because a plain copy must record this source's inode, birth time and
    // device, which are compared with the journal afterwards.
    const auto taken = real_file_system().lstat_born(source);
    const std::string name = c.sealed ? "a.txt.vault" : "a.txt";
    const auto destination = dir / ("out/" + name);
    if (c.taken != Taken::kFree) dir.write("out/" + name, kOld);
    // For taken rows the old file's mtime is read here, before the run, because an overwrite must
    // record it as backup_modified_ns.
    struct stat old {};
    ASSERT_TRUE(c.taken == Taken::kFree || ::lstat(destination.c_str(), &old) == 0);
    // A free name needs no policy, so it runs under kRename like the rename rows.
    const ConflictPolicy policy = c.taken == Taken::kSkip        ? ConflictPolicy::kSkip
                                  : c.taken == Taken::kOverwrite ? ConflictPolicy::kOverwrite
                                                                 : ConflictPolicy::kRename;
    const auto plan = plan_of({plan_item(source, destination, kNew.size(), c.sealed)});
    const auto outcome = run(plan, plain_settings(c.operation, policy));
    const ExecutionReport& report = outcome.report;

    // A copy always leaves its source in place; a move leaves it only when the transfer fails.
    const bool source_stays = !c.succeeds || c.operation == FileOperation::kCopy;
    EXPECT_EQ(std::filesystem::exists(source), source_stays);
    if (source_stays) {
      EXPECT_EQ(dir.read("in/a.txt"), kNew);
    }
    // A refused transfer must leave kOld at the destination, make no backup or hidden file, and
    // add nothing to the journal.
    if (!c.succeeds) {
      EXPECT_EQ(report.succeeded, 0u);
      ASSERT_EQ(report.failures.size(), 1u);
      EXPECT_EQ(report.failures[0].code, "INVALID_INPUT");
      EXPECT_EQ(report.failures[0].message, exists_message(destination));
      EXPECT_EQ(dir.read("out/" + name), kOld);
      EXPECT_EQ(listing(dir / "out"), name);  // no backup, no partial file
      EXPECT_TRUE(outcome.journal.entries.empty());
      continue;
    }
    EXPECT_EQ(report.succeeded, 1u);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.bytes_processed, kNew.size());
    // The backup path is computed for every row but compared only when an overwrite happened. It
    // uses attempt 0 because this destination is backed up once.
    const bool backup = c.taken == Taken::kOverwrite;
    const auto backup_path = dir / ("out/" + backup_name(destination));
    ASSERT_EQ(outcome.journal.entries.size(), 1u);
    // What a sealed file was, what it sealed and what a copy holds, for undo.
    JournalEntry recorded = outcome.journal.entries[0];
    EXPECT_EQ(recorded.mode.has_value(), c.sealed);
    EXPECT_EQ(recorded.modified_ns.has_value(), c.sealed);
    const bool plain_copy = c.operation == FileOperation::kCopy && !c.sealed;
    EXPECT_EQ(recorded.copied_size, plain_copy || c.sealed ? std::optional<std::uint64_t>(kNew.size()) : std::nullopt);
    EXPECT_EQ(recorded.copy_inode.has_value(), plain_copy);
    struct stat there {};
    ASSERT_EQ(::lstat(destination.c_str(), &there), 0);
    // Both identity fields come from an lstat of whatever stands at the destination after the run,
    // so for a rename they describe the moved file itself.
    EXPECT_EQ(recorded.destination_inode, static_cast<std::uint64_t>(there.st_ino)) << "the file it left there";
    EXPECT_EQ(recorded.destination_born_ns, real_file_system().lstat_born(destination)->born_ns)
        << "and when that file was made";
    // A copy records the file it took; a rename's is the file it left.
    if (plain_copy) {
      EXPECT_EQ(recorded.source_inode, static_cast<std::uint64_t>(taken->info.st_ino));
      EXPECT_EQ(recorded.source_born_ns, taken->born_ns);
      EXPECT_EQ(recorded.source_device, static_cast<std::uint64_t>(taken->info.st_dev));
    } else {
      EXPECT_FALSE(recorded.source_inode);
    }
    // A plain file left there: its size and time.
    if (!c.sealed) {
      EXPECT_EQ(recorded.destination_size, static_cast<std::uint64_t>(there.st_size));
      EXPECT_EQ(recorded.destination_modified_ns, nanoseconds_of(there.st_mtim));
    }
    // Only a copy onto or from a disk that numbers its files anew records
    // the digest of what it read.
    EXPECT_FALSE(recorded.destination_digest);
    // The file set aside: its size and time (it keeps its name's spelling here).
    EXPECT_EQ(recorded.backup_size, backup ? std::optional<std::uint64_t>(kOld.size()) : std::nullopt);
    EXPECT_EQ(recorded.backup_modified_ns, backup ? std::optional(nanoseconds_of(old.st_mtim)) : std::nullopt);
    EXPECT_FALSE(recorded.replaced_path);
    // Every field already checked above is reset, so the comparison below covers only what
    // remains: source, destination, kind, planned size, backup path and the encrypted flag, in the
    // order JournalEntry's aggregate initialisation takes them. A further optional field that the
    // executor fills must be checked and reset here too, or the comparison fails.
    recorded.backup_size.reset();
    recorded.backup_modified_ns.reset();
    recorded.destination_size.reset();
    recorded.destination_modified_ns.reset();
    recorded.source_inode.reset();
    recorded.source_born_ns.reset();
    recorded.source_device.reset();
    recorded.destination_inode.reset();
    recorded.destination_born_ns.reset();
    recorded.mode.reset();
    recorded.modified_ns.reset();
    recorded.copied_size.reset();
    recorded.copy_inode.reset();
    EXPECT_EQ(recorded,
              (JournalEntry{source.string(), destination.string(), c.kind, kNew.size(),
                            backup ? std::optional<std::string>(backup_path.string()) : std::nullopt, c.sealed}));
    // An overwrite leaves exactly two entries in out: the new file and its backup holding kOld,
    // listed comma-joined as name,backup.
    if (backup) {
      EXPECT_EQ(dir.read("out/" + backup_path.filename().string()), kOld);
      EXPECT_EQ(listing(dir / "out"), name + "," + backup_path.filename().string());
    } else {
      EXPECT_EQ(listing(dir / "out"), name);
    }
    if (c.sealed) {
      // A vault file is the plain content plus a fixed kVaultOverhead, so for kNew it is 11 +
      // kVaultOverhead bytes. Its decrypted digest must equal the SHA-256 of kNew.
      EXPECT_EQ(std::filesystem::file_size(destination), kNew.size() + kVaultOverhead);
      auto digest = vault_plain_sha256(destination, test_password());
      ASSERT_TRUE(digest.has_value());
      EXPECT_EQ(*digest, digest_of(kNew));
    } else {
      EXPECT_EQ(dir.read("out/" + name), kNew);
    }
  }
}

// Both items target one destination under overwrite with a fixed clock, so both backups fall in
// the same second. The first backup (attempt 0) holds the original kOld. The second (attempt 1)
// holds "first", the file the first item had just put there, and "second" ends at the destination.
// The plan sizes 5 and 6 are the contents' lengths.
TEST_F(ExecutePlanTest, TwoOverwritesOfOneDestinationInOneSecondKeepBothBackups) {
  const auto first = tmp_.write("in/first.txt", "first");
  const auto second = tmp_.write("in/second.txt", "second");
  tmp_.write("out/d.txt", kOld);
  const auto destination = tmp_ / "out/d.txt";
  const auto plan = plan_of({plan_item(first, destination, 5), plan_item(second, destination, 6)});
  const auto outcome = run(plan, plain_settings(FileOperation::kMove, ConflictPolicy::kOverwrite));

  EXPECT_EQ(outcome.report.succeeded, 2u);
  EXPECT_EQ(tmp_.read("out/d.txt"), "second");
  EXPECT_EQ(tmp_.read("out/" + backup_name(destination)), kOld);
  EXPECT_EQ(tmp_.read("out/" + backup_name(destination, 1)), "first");
  ASSERT_EQ(outcome.journal.entries.size(), 2u);
  EXPECT_EQ(outcome.journal.entries[0].backup_path, (tmp_ / ("out/" + backup_name(destination))).string());
  EXPECT_EQ(outcome.journal.entries[1].backup_path, (tmp_ / ("out/" + backup_name(destination, 1))).string());
}

TEST_F(ExecutePlanTest, ABackupNameFitsTheNameLimitWhateverTheNameLength) {
  // Each length is the whole name length in bytes: 20 is short, and 255 is the name limit itself.
  // For 255 the name is 251 'n' plus ".txt", so a backup name that adds a suffix must shorten the
  // stem to stay within kMaxFileNameBytes.
  for (const std::size_t length : {std::size_t{20}, std::size_t{232}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    testing::TempDir dir;
    // Worked example: for 20 the name is 16 'n' followed by ".txt", 20 bytes in all.
    const std::string name = std::string(length - 4, 'n') + ".txt";
    const auto source = dir.write("in/" + name, kNew);
    dir.write("out/" + name, kOld);
    const auto destination = dir / ("out/" + name);
    // A second item overwrites the same destination, so each length also produces the attempt-1
    // name; the first item's file becomes that second backup.
    const auto outcome = run(plan_of({plan_item(source, destination, kNew.size()),
                                      plan_item(dir.write("in/second", "2"), destination, 1)}),
                             plain_settings(FileOperation::kMove, ConflictPolicy::kOverwrite));
    ASSERT_EQ(outcome.report.succeeded, 2u) << execution_report_json(outcome.report);
    ASSERT_EQ(outcome.journal.entries.size(), 2u);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const std::filesystem::path backup(*outcome.journal.entries[attempt].backup_path);
      EXPECT_LE(backup.filename().native().size(), kMaxFileNameBytes);
      EXPECT_EQ(backup.filename(), backup_name(destination, attempt));
      // The name gives way, the extension and the suffix stay.
      EXPECT_TRUE(backup.filename().native().starts_with(name.substr(0, 10)));
      EXPECT_NE(backup.filename().native().find(".txt.replaced-"), std::string::npos);
    }
    EXPECT_EQ(dir.read("out/" + backup_name(destination)), kOld);
    EXPECT_EQ(dir.read("out/" + name), "2");
  }
}

// The plan is made at analysis time; the copy is of the file as it is when
// it is copied, and the journal says what that was.
TEST_F(ExecutePlanTest, ACopyRecordsWhatItCopiedAndASourceThatBecameALinkIsRefused) {
  // "grown since the analysis" is 24 bytes while the plan says 5. The copy's journal entry keeps
  // the planned size 5 and records copied_size 24, the bytes actually read.
  const auto grown = tmp_.write("in/grown.txt", "grown since the analysis");
  const auto outside = tmp_.write("elsewhere/private.txt", "not in the chosen folder");
  // swapped is planned as an ordinary file but is a symlink at run time. The executor must refuse
  // it as "not a regular file" rather than follow it to elsewhere/private.txt.
  const auto swapped = tmp_ / "in/swapped.txt";
  std::filesystem::create_symlink(outside, swapped);  // a regular file when scanned
  const auto linked = tmp_ / "in/linked.txt";
  std::filesystem::create_symlink(outside, linked);  // a link when scanned (followed)
  // A link already known at scan time is marked is_link, and its copy follows it: the 24 planned
  // bytes are those of "not in the chosen folder".
  PlanItem followed = plan_item(linked, tmp_ / "out/linked.txt", 24);
  followed.is_link = true;
  for (const FileOperation operation : {FileOperation::kCopy, FileOperation::kMove}) {
    SCOPED_TRACE(enum_name(operation));
    // out is cleared so the second operation starts without the first one's files and meets no
    // conflicts.
    std::filesystem::remove_all(tmp_ / "out");
    const auto outcome = run(plan_of({plan_item(grown, tmp_ / "out/grown.txt", 5),
                                      plan_item(swapped, tmp_ / "out/swapped.txt", 5), followed}),
                             plain_settings(operation));

    ASSERT_EQ(outcome.report.failures.size(), 1u);
    EXPECT_EQ(outcome.report.failures[0].message, "File error at " + swapped.string() + ": not a regular file");
    EXPECT_FALSE(std::filesystem::exists(tmp_ / "out/swapped.txt"));
    // grown and the linked item make two entries. The swapped item adds none, and its link must
    // still point where it did.
    ASSERT_EQ(outcome.journal.entries.size(), 2u);
    EXPECT_EQ(std::filesystem::read_symlink(swapped), outside);
    // For a move only the refusal is checked; the checks below need the copied files still
    // standing in out.
    if (operation == FileOperation::kMove) continue;
    EXPECT_EQ(tmp_.read("out/linked.txt"), "not in the chosen folder");
    // Entries follow plan order with the failed item left out, so entries[0] belongs to grown.
    const JournalEntry& copy = outcome.journal.entries[0];
    EXPECT_EQ(copy.size, 5u);
    EXPECT_EQ(copy.copied_size, 24u);
    struct stat info {};
    ASSERT_EQ(::stat((tmp_ / "out/grown.txt").c_str(), &info), 0);
    EXPECT_EQ(copy.copy_inode, static_cast<std::uint64_t>(info.st_ino));
  }
}

// ---------------------------------------------------------------------------
// Faults injected through the file-system seam.

struct FaultCase {
  // One row of the fault table. inject installs rules on a fresh FaultyFileSystem before the run,
  // and the other fields say what must hold afterwards. A null destination_content means out/a.txt
  // must be absent, which reads back as "<missing>".
  const char* name;
  FileOperation operation;
  ConflictPolicy policy;
  bool taken;  // "old" stands at the destination
  std::function<void(FaultyFileSystem&, const std::filesystem::path& source, const std::filesystem::path& destination)>
      inject;
  bool succeeds;
  TransferKind kind;  // when it succeeds
  const char* code;   // when it fails
  bool source_stays;
  const char* destination_content;  // nullptr: nothing there
  bool backup_left;
};

bool is_path(const std::filesystem::path& expected, const std::filesystem::path& p) { return p == expected; }

// Renames whose path is this source fail with EXDEV, as between two file systems, so a move falls
// back to copy and delete. Renames of other paths match nothing and go through, such as a hidden
// copy taking its name or an old destination set aside as a backup. The destination parameter is
// unused; it only fits the inject signature.
void across_file_systems(FaultyFileSystem& fs, const std::filesystem::path& source, const std::filesystem::path&) {
  fs.add_rule(FaultRule{.op = FsOp::kRename, .error = EXDEV, .times = -1, .matches = [source](const FsCall& call) {
                          return call.path == source;
                        }});
}

// Copies go through read and write, cut into small pieces, and the second
// write finds the disk full.
void disk_full_mid_copy(FaultyFileSystem& fs) {
  // EXDEV from copy_file_range makes every copy use reads and writes, and the 4-byte limit splits
  // kNew's 11 bytes into writes of 4, 4 and 3. The second write fails after 4 bytes are already in
  // the hidden copy, which must not be left behind.
  fs.fail_matching(
      FsOp::kCopyFileRange, [](const std::filesystem::path&) { return true; }, EXDEV);
  fs.limit_transfer_size(4);
  fs.fail_nth(FsOp::kWrite, 2, ENOSPC);
}

const FaultCase kFaultCases[] = {
    {"a rename across file systems becomes copy and delete", FileOperation::kMove, ConflictPolicy::kRename, false,
     across_file_systems, true, TransferKind::kCopyDelete, nullptr, false, "new content", false},
    {"a source that cannot be deleted after its copy stays, kind copy", FileOperation::kMove, ConflictPolicy::kRename,
     false,
     [](FaultyFileSystem& fs, const std::filesystem::path& source, const std::filesystem::path& destination) {
       // The copy succeeds but deleting the source fails with EBUSY. The transfer still counts, as
       // kind kCopy, with the source left in place and one warning logged.
       across_file_systems(fs, source, destination);
       fs.fail_matching(
           FsOp::kUnlink, [source](const std::filesystem::path& p) { return is_path(source, p); }, EBUSY);
     },
     true, TransferKind::kCopy, nullptr, true, "new content", false},
    {"no space in the middle of a copy leaves no partial file",
     FileOperation::kCopy,
     ConflictPolicy::kRename,
     false,
     [](FaultyFileSystem& fs, const std::filesystem::path&, const std::filesystem::path&) { disk_full_mid_copy(fs); },
     false,
     {},
     "IO_ERROR",
     true,
     nullptr,
     false},
    {"no space in the fallback copy of an overwrite gives the backup its name back",
     FileOperation::kMove,
     ConflictPolicy::kOverwrite,
     true,
     [](FaultyFileSystem& fs, const std::filesystem::path& source, const std::filesystem::path& destination) {
       // The old file is first set aside as a backup, then the fallback copy runs out of space.
       // The backup must be renamed back, so out/a.txt holds "old" again and no backup remains.
       across_file_systems(fs, source, destination);
       disk_full_mid_copy(fs);
     },
     false,
     {},
     "IO_ERROR",
     true,
     "old",
     false},
    {"an I/O error syncing the copy of a move to another file system leaves no partial file",
     FileOperation::kMove,
     ConflictPolicy::kRename,
     false,
     [](FaultyFileSystem& fs, const std::filesystem::path& source, const std::filesystem::path& destination) {
       // The first fsync, the one syncing the copy, fails with EIO. The source must stay, and no
       // copy may remain in out.
       across_file_systems(fs, source, destination);
       fs.fail_nth(FsOp::kFsync, 1, EIO);
     },
     false,
     {},
     "IO_ERROR",
     true,
     nullptr,
     false},
    {"a file that appears before the rename is never replaced",
     FileOperation::kMove,
     ConflictPolicy::kRename,
     false,
     [](FaultyFileSystem& fs, const std::filesystem::path& source, const std::filesystem::path& destination) {
       // The hook fires just before the source is renamed, so the destination is taken at the
       // moment of the rename. The rename must not replace the stranger, and the item fails with
       // INVALID_INPUT.
       fs.add_rule(FaultRule{.op = FsOp::kRename,
                             .matches = [source](const FsCall& call) { return call.path == source; },
                             .before = [destination](const FsCall&) { testing_write(destination, "stranger"); }});
     },
     false,
     {},
     "INVALID_INPUT",
     true,
     "stranger",
     false},
    {"a file that appears before the copy takes its name is never replaced",
     FileOperation::kCopy,
     ConflictPolicy::kRename,
     false,
     [](FaultyFileSystem& fs, const std::filesystem::path&, const std::filesystem::path& destination) {
       // This matches the rename whose target is the destination, which for a copy is the finished
       // copy taking its name. The stranger written just before must survive, and the copy must be
       // discarded.
       fs.add_rule(FaultRule{.op = FsOp::kRename,
                             .matches = [destination](const FsCall& call) { return call.second_path == destination; },
                             .before = [destination](const FsCall&) { testing_write(destination, "stranger"); }});
     },
     false,
     {},
     "INVALID_INPUT",
     true,
     "stranger",
     false},
    {"a file that appears after its old one went to the backup keeps its place",
     FileOperation::kMove,
     ConflictPolicy::kOverwrite,
     true,
     [](FaultyFileSystem& fs, const std::filesystem::path& source, const std::filesystem::path& destination) {
       // Under overwrite, the old file already has its backup name when the source's rename is
       // about to run, and the stranger takes the freed name. The stranger stays, the source
       // stays, and the backup cannot get its name back, so it is left beside the stranger.
       fs.add_rule(FaultRule{.op = FsOp::kRename,
                             .matches = [source](const FsCall& call) { return call.path == source; },
                             .before = [destination](const FsCall&) { testing_write(destination, "stranger"); }});
     },
     false,
     {},
     "INVALID_INPUT",
     true,
     "stranger",
     true},
    {"a backup that cannot be made stops the transfer",
     FileOperation::kMove,
     ConflictPolicy::kOverwrite,
     true,
     [](FaultyFileSystem& fs, const std::filesystem::path&, const std::filesystem::path& destination) {
       // The rename whose path is the destination is the one that would set the old file aside.
       // Failing it with EACCES must stop the transfer before anything moves, reported as
       // PERMISSION_DENIED.
       fs.fail_matching(
           FsOp::kRename, [destination](const std::filesystem::path& p) { return is_path(destination, p); }, EACCES);
     },
     false,
     {},
     "PERMISSION_DENIED",
     true,
     "old",
     false},
};

TEST_F(ExecutePlanTest, InjectedFaultsNeverLoseOrReplaceAFile) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    // Each case starts with in/a.txt holding kNew and, for taken rows, out/a.txt holding kOld.
    const auto source = dir.write("in/a.txt", kNew);
    const auto destination = dir / "out/a.txt";
    if (c.taken) dir.write("out/a.txt", kOld);
    FaultyFileSystem fs;
    c.inject(fs, source, destination);
    // Log events are captured for this case only, so the warning count checked below belongs to
    // this run.
    const log::ScopedCapture capture;
    const auto outcome =
        run(plan_of({plan_item(source, destination, kNew.size())}), plain_settings(c.operation, c.policy), &fs);

    EXPECT_EQ(outcome.report.succeeded, c.succeeds ? 1u : 0u);
    if (c.succeeds) {
      ASSERT_EQ(outcome.journal.entries.size(), 1u);
      EXPECT_EQ(outcome.journal.entries[0].kind, c.kind);
    } else {
      ASSERT_EQ(outcome.report.failures.size(), 1u);
      EXPECT_EQ(outcome.report.failures[0].code, c.code);
      EXPECT_TRUE(outcome.journal.entries.empty());
    }
    EXPECT_EQ(std::filesystem::exists(source), c.source_stays);
    if (c.source_stays) {
      EXPECT_EQ(dir.read("in/a.txt"), kNew);
    }
    EXPECT_EQ(dir.read("out/a.txt"), c.destination_content ? c.destination_content : "<missing>");
    // Only the destination and, where one was kept, the backup: never a
    // partial copy left behind.
    const std::string expected_listing =
        std::string(c.destination_content ? "a.txt" : "") + (c.backup_left ? "," + backup_name(destination) : "");
    EXPECT_EQ(listing(dir / "out"), expected_listing);
    // Only a move that fell back to a copy logs this warning, and exactly once.
    if (c.succeeds && c.kind == TransferKind::kCopy && c.operation == FileOperation::kMove) {
      EXPECT_EQ(capture.with_message("copy succeeded but original file could not be deleted").size(), 1u);
    }
  }
}

// A copy whose source stays may reach the disk with the others at the end;
// one whose source is then deleted must be on disk first.
TEST_F(ExecutePlanTest, CopiesAreFlushedOnceAtTheEndAndMovesByCopyOneByOne) {
  // Each row counts the sync calls the run made: fsync of files, sync of folders, and syncfs of
  // whole file systems.
  struct Case {
    const char* name;
    FileOperation operation;
    int syncfs_error;
    int fsyncs;
    int folder_syncs;
    int flushes;
  };
  // With three files, a copy makes no fsync and one syncfs at the end. If that syncfs fails with
  // EIO, the failure is logged and the three copies still count. A move by copy syncs each copy
  // before deleting its source, giving 3 fsyncs and two folder syncs per file, 6 in all, and needs
  // no syncfs.
  const Case cases[] = {
      {"copy", FileOperation::kCopy, 0, 0, 0, 1},
      {"copy whose flush fails: the sources stand, said in the log", FileOperation::kCopy, EIO, 0, 0, 1},
      {"move to another file system", FileOperation::kMove, 0, 3, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    FaultyFileSystem fs;
    std::vector<PlanItem> items;
    for (const char* name : {"a", "b", "c"}) {
      const auto source = dir.write(std::string("in/") + name, name);
      items.push_back(plan_item(source, dir / "out" / name, 1));
      // Each of the three sources gets its own EXDEV rule, so every move among them goes by copy
      // and delete.
      across_file_systems(fs, source, {});
    }
    // Only the first syncfs fails, and a copy run makes just one.
    if (c.syncfs_error != 0) fs.fail_nth(FsOp::kSyncfs, 1, c.syncfs_error);
    const log::ScopedCapture capture;
    const auto outcome = run(plan_of(items), plain_settings(c.operation), &fs);

    EXPECT_EQ(outcome.report.succeeded, 3u);
    EXPECT_EQ(fs.calls(FsOp::kFsync), c.fsyncs);
    EXPECT_EQ(fs.calls(FsOp::kSyncDir), c.folder_syncs);  // the copy's folder, then the deleted source's
    EXPECT_EQ(fs.calls(FsOp::kSyncfs), c.flushes);
    EXPECT_EQ(capture.with_message("copies could not be flushed to disk").size(), c.syncfs_error != 0 ? 1u : 0u);
    EXPECT_EQ(dir.read("out/b"), "b");
  }
}

TEST_F(ExecutePlanTest, ABackupThatCannotGetItsNameBackIsLoggedWhereItIs) {
  const auto source = tmp_.write("in/a.txt", kNew);
  tmp_.write("out/a.txt", kOld);
  const auto destination = tmp_ / "out/a.txt";
  FaultyFileSystem fs;
  across_file_systems(fs, source, destination);
  // The copy fails because a stranger takes the name; the backup must not replace it.
  fs.add_rule(FaultRule{.op = FsOp::kRename,
                        .matches =
                            [destination](const FsCall& call) {
                              // The matching rename is the hidden copy, its name starting with
                              // ".", taking the destination's name. By then the old file already
                              // sits under its backup name, so once the stranger is written the
                              // backup has nowhere to return.
                              return call.second_path == destination && call.path.filename().string().starts_with(".");
                            },
                        .before = [destination](const FsCall&) { testing_write(destination, "stranger"); }});
  const log::ScopedCapture capture;
  const auto outcome = run(plan_of({plan_item(source, destination, kNew.size())}),
                           plain_settings(FileOperation::kMove, ConflictPolicy::kOverwrite), &fs);
  ASSERT_EQ(outcome.report.failures.size(), 1u);
  EXPECT_EQ(outcome.report.failures[0].message, exists_message(destination));
  EXPECT_EQ(tmp_.read("out/a.txt"), "stranger");
  EXPECT_EQ(tmp_.read("out/" + backup_name(destination)), kOld);
  EXPECT_EQ(tmp_.read("in/a.txt"), kNew);
  auto lines = capture.with_message("backup could not be restored");
  ASSERT_EQ(lines.size(), 1u);
  // The log field carries the backup's full path, so the old file can be found where it was left.
  EXPECT_EQ(lines[0].field_value("backup"), (tmp_ / ("out/" + backup_name(destination))).string());
}

TEST_F(ExecutePlanTest, AMoveToAnotherFileSystemCopiesAndDeletes) {
  // /dev/shm is a tmpfs on most systems; the test folder usually is not.
  struct stat shm {
  }, here{};
  // A failed stat, a shared device or an unwritable /dev/shm skips the test instead of failing it.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(tmp_.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  // mkdtemp replaces the six X's in place, so pattern then holds the path of the folder it made.
  char pattern[] = "/dev/shm/ordanex-exec-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path other(pattern);
  const std::string content(300000, 'x');
  const auto source = tmp_.write("in/big.bin", content);
  const auto destination = other / "out/big.bin";
  const auto outcome =
      run(plan_of({plan_item(source, destination, content.size())}), plain_settings(FileOperation::kMove));
  // The size is read with an error_code, and the folder on /dev/shm removed, before any assertion,
  // so a failed assertion leaves no folder behind. An absent destination yields file_size's error
  // value, which fails the size comparison.
  std::error_code ignored;
  const auto copied_size = std::filesystem::file_size(destination, ignored);
  std::filesystem::remove_all(other, ignored);
  ASSERT_EQ(outcome.journal.entries.size(), 1u);
  EXPECT_EQ(outcome.journal.entries[0].kind, TransferKind::kCopyDelete);
  EXPECT_FALSE(std::filesystem::exists(source));
  EXPECT_EQ(copied_size, content.size());
}

// A copy onto or from a disk that numbers its files anew (emulated: another
// disk to rename and copy_file_range, new numbers at each mount) reads
// every byte itself and records the digest of what it left there, where
// the file's number tells nothing; a rename, a copy the kernel made and a
// vault file record none.
TEST_F(ExecutePlanTest, ACopyOntoOrFromADiskThatNumbersItsFilesAnewRecordsWhatItHolds) {
  struct Case {
    const char* name;
    FileOperation operation;
    const char* from;  // below the test folder; "stick/" lies on that disk
    const char* to;
    bool sealed;
    bool digest;
  };
  // Digests appear only where a plain copy had to cross to or from the stick: moved onto it,
  // copied onto it, moved from it. A rename on the stick, a rename elsewhere and a sealed vault
  // file record none.
  const Case cases[] = {
      {"moved onto it", FileOperation::kMove, "in/a.jpg", "stick/out/a.jpg", false, true},
      {"copied onto it", FileOperation::kCopy, "in/a.jpg", "stick/out/a.jpg", false, true},
      {"moved from it", FileOperation::kMove, "stick/in/a.jpg", "out/a.jpg", false, true},
      {"renamed on it", FileOperation::kMove, "stick/in/a.jpg", "stick/out/a.jpg", false, false},
      {"renamed elsewhere", FileOperation::kMove, "in/a.jpg", "out/a.jpg", false, false},
      {"sealed onto it", FileOperation::kMove, "in/a.jpg", "stick/out/a.jpg.vault", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share the fixture's tmp_, so the three trees are removed first; otherwise the
    // previous row's file would make this row's destination taken.
    std::filesystem::remove_all(tmp_.path() / "stick");
    std::filesystem::remove_all(tmp_.path() / "in");
    std::filesystem::remove_all(tmp_.path() / "out");
    FaultyFileSystem fs;
    // Everything below tmp_/stick becomes the other disk, whose files get new numbers.
    fs.number_anew_under(tmp_.path() / "stick");
    // The content differs per row, so a digest taken from another row's file cannot pass.
    const std::string content = std::string("photo of ") + c.name;
    const auto source = tmp_.write(c.from, content);
    const auto destination = tmp_.path() / c.to;
    const auto outcome = run(plan_of({plan_item(source, destination, content.size(), c.sealed)}),
                             plain_settings(c.operation), &fs);
    ASSERT_EQ(outcome.journal.entries.size(), 1u);
    const JournalEntry& entry = outcome.journal.entries[0];
    EXPECT_EQ(entry.destination_digest, c.digest ? std::optional<std::string>(digest_of(content)) : std::nullopt);
  }
}

// ---------------------------------------------------------------------------
// Items that cannot be transferred at all.

TEST_F(ExecutePlanTest, ItemsThatAreNoRegularFileOrHaveNoValidNameFailAlone) {
  // Six items that must each fail alone are followed by one good item that must still succeed.
  const auto fifo = tmp_ / "in/pipe";
  std::filesystem::create_directories(tmp_ / "in/folder");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto good = tmp_.write("in/good.txt", kNew);
  const auto blocker = tmp_.write("out/blocked", "a file where a folder should be");
  // 256 bytes is one over the 255 the backup-name test treats as the limit, giving File name too
  // long (os error 36).
  const std::string long_name(256, 'n');
  // progress says whether an event is expected for the item. The two items whose destination
  // folder cannot be obtained give none: one has a relative destination with no parent, the other
  // sits under a plain file.
  struct Case {
    PlanItem item;
    const char* code;
    std::string message;
    bool progress;
  };
  const std::vector<Case> cases = {
      {plan_item(fifo, tmp_ / "out/pipe", 0), "IO_ERROR", "File error at " + fifo.string() + ": not a regular file",
       true},
      {plan_item(tmp_ / "in/folder", tmp_ / "out/folder", 0), "IO_ERROR",
       "File error at " + (tmp_ / "in/folder").string() + ": not a regular file", true},
      {plan_item(tmp_ / "in/gone.txt", tmp_ / "out/gone.txt", 0), "PATH_NOT_FOUND",
       "Path not found: " + (tmp_ / "in/gone.txt").string(), true},
      {plan_item(good, tmp_ / ("out/" + long_name), kNew.size()), "IO_ERROR",
       "File error at " + (tmp_ / ("out/" + long_name)).string() + ": File name too long (os error 36)", true},
      {plan_item(good, "good.txt", kNew.size()), "INVALID_INPUT", "Destination has no valid parent folder", false},
      {plan_item(good, blocker / "inner/good.txt", kNew.size()), "IO_ERROR",
       "File error at " + (blocker / "inner").string() + ": Not a directory (os error 20)", false},
  };
  std::vector<PlanItem> items;
  for (const Case& c : cases) items.push_back(c.item);
  // good is also the source of two failing items, but they fail before touching it, so it is still
  // in place for this last item.
  items.push_back(plan_item(good, tmp_ / "out/good.txt", kNew.size()));
  RecordedProgress recorded;
  RecordingEventSink& events = recorded.events;
  const auto outcome = execute_plan(plan_of(items), plain_settings(FileOperation::kMove), recorded.context());

  ASSERT_EQ(outcome.report.failures.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcome.report.failures[i].code, cases[i].code);
    EXPECT_EQ(outcome.report.failures[i].message, cases[i].message);
  }
  // processed adds succeeded, skipped and failed: 1 + 1 + 6 = 8 for seven items, because the
  // vanished source counts both as skipped and as failed.
  EXPECT_EQ(outcome.report.succeeded, 1u);
  EXPECT_EQ(outcome.report.skipped, 1u);
  EXPECT_EQ(outcome.report.processed, 1u + 1u + cases.size());
  EXPECT_EQ(tmp_.read("out/good.txt"), kNew);
  EXPECT_EQ(tmp_.read("out/blocked"), "a file where a folder should be");
  // One event per item except those two whose folder could not be had.
  std::vector<std::string> expected;
  // failed counts the failures so far, including the current item, as each event carries them. For
  // example, the first event, for the pipe, reports done 1 and failed 1, and the last, for the
  // good item, reports done 7 and failed 6.
  std::uint64_t failed = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i < cases.size()) ++failed;
    if (i < cases.size() && !cases[i].progress) continue;
    expected.push_back(progress_event_json(ProgressEvent{"execute", i + 1, items.size(), items[i].file_name, failed}));
  }
  EXPECT_EQ(events.payloads(), expected);
}

// A path that is both source and destination counts as a taken destination under every policy,
// overwrite included. No backup is made, and in/ holds only the untouched file.
TEST_F(ExecutePlanTest, AFilePlannedOntoItselfStaysWhateverThePolicy) {
  for (const FileOperation operation : {FileOperation::kMove, FileOperation::kCopy}) {
    for (const ConflictPolicy policy : {ConflictPolicy::kRename, ConflictPolicy::kOverwrite}) {
      SCOPED_TRACE(std::string(enum_name(operation)) + " " + std::string(enum_name(policy)));
      testing::TempDir dir;
      const auto path = dir.write("in/same.txt", kNew);
      const auto outcome = run(plan_of({plan_item(path, path, kNew.size())}), plain_settings(operation, policy));
      EXPECT_EQ(outcome.report.succeeded, 0u);
      ASSERT_EQ(outcome.report.failures.size(), 1u);
      EXPECT_EQ(outcome.report.failures[0].message, exists_message(path));
      EXPECT_EQ(dir.read("in/same.txt"), kNew);
      EXPECT_EQ(listing(dir / "in"), "same.txt");
    }
  }
}

// ---------------------------------------------------------------------------
// Progress, cancellation, folders, the journal as it grows.

TEST_F(ExecutePlanTest, ProgressIsReportedForEveryItemUpTo500AndEveryTenthAbove) {
  // 500 is the largest total still reported item by item; at 501 reports switch to every tenth.
  for (const std::uint64_t total : {500u, 501u}) {
    SCOPED_TRACE(total);
    std::vector<PlanItem> items;
    // Sources that are gone: every item is handled (and reported) at once.
    for (std::uint64_t i = 0; i < total; ++i) {
      const std::string name = "f" + std::to_string(i);
      items.push_back(plan_item(tmp_ / "gone" / name, tmp_ / "out" / name, 1));
    }
    RecordedProgress recorded;
    const RecordingEventSink& events = recorded.events;
    execute_plan(plan_of(items), plain_settings(FileOperation::kMove), recorded.context());

    std::vector<std::string> expected;
    // For 501 this gives n = 10, 20, ..., 500 and then 501 itself, 51 events. Every source is
    // gone, so the failed count equals n and the name is f(n-1).
    const std::uint64_t step = total <= 500 ? 1 : 10;
    for (std::uint64_t n = 1; n <= total; ++n) {
      if (n % step == 0 || n == total) {
        expected.push_back(progress_event_json(ProgressEvent{"execute", n, total, "f" + std::to_string(n - 1), n}));
      }
    }
    EXPECT_EQ(events.payloads(), expected);
  }
}

// Five items with missing sources run under clock_, which never moves, so the throttle passes only
// the first and last reports, done 1 and done 5.
TEST_F(ExecutePlanTest, TheThrottleHoldsBackReportsButNeverTheLast) {
  std::vector<PlanItem> items;
  for (int i = 0; i < 5; ++i) items.push_back(plan_item(tmp_ / "gone" / std::to_string(i), tmp_ / "out/x", 1));
  RecordingEventSink events;
  ProgressTick tick{0};
  ExecutionContext context;  // a clock that stands still: only the first report passes
  context.events = &events;
  context.progress_tick = &tick;
  context.clock = &clock_;
  execute_plan(plan_of(items), plain_settings(FileOperation::kMove), context);
  EXPECT_EQ(events.payloads(), (std::vector<std::string>{progress_event_json({"execute", 1, 5, "0", 1}),
                                                         progress_event_json({"execute", 5, 5, "4", 5})}));
}

// After the last transfer the run says what it does: the copies going to
// disk, the verification file by file (as the transfers are reported),
// the clean-up.
TEST_F(ExecutePlanTest, TheFlushVerificationAndCleanUpReportTheirOwnPhases) {
  // Three copies and one missing source run with verification and clean-up both on.
  std::vector<PlanItem> items;
  for (const char* name : {"a", "b", "c"}) {
    items.push_back(plan_item(tmp_.write(std::string("in/") + name, name), tmp_ / "out" / name, 1));
  }
  items.push_back(plan_item(tmp_ / "in/gone", tmp_ / "out/gone", 1));
  AppSettings settings = plain_settings(FileOperation::kCopy);
  settings.verify_after_execute = true;
  settings.cleanup_empty_dirs = true;
  RecordedProgress recorded;
  const auto outcome = execute_plan(plan_of(items, {(tmp_ / "in").string()}), settings, recorded.context());
  EXPECT_EQ(outcome.report.verified, 3u);

  // The failed count stays 0 until the missing source makes it 1. Flush reports the 3 copies with
  // no total. Verification reports every item again, and the missing one adds a second failure.
  // Clean-up reports 0 with no total.
  EXPECT_EQ(recorded.events.payloads(), (std::vector<std::string>{
                                   progress_event_json({"execute", 1, 4, "a", 0}),
                                   progress_event_json({"execute", 2, 4, "b", 0}),
                                   progress_event_json({"execute", 3, 4, "c", 0}),
                                   progress_event_json({"execute", 4, 4, "gone", 1}),
                                   progress_event_json({"flush", 3, std::nullopt, "", 1}),
                                   progress_event_json({"verify", 1, 4, "a", 1}),
                                   progress_event_json({"verify", 2, 4, "b", 1}),
                                   progress_event_json({"verify", 3, 4, "c", 1}),
                                   progress_event_json({"verify", 4, 4, "gone", 2}),
                                   progress_event_json({"cleanup", 0, std::nullopt, "", 2}),
                               }));

  // A move has nothing to flush; without verification and clean-up the
  // transfers are all there is.
  RecordedProgress moved;
  // tmp_/in/a still stands after the copy run above, so this move succeeds into moved/a.
  execute_plan(plan_of({plan_item(tmp_ / "in/a", tmp_ / "moved/a", 1)}), plain_settings(FileOperation::kMove),
               moved.context());
  EXPECT_EQ(moved.events.payloads(), (std::vector<std::string>{progress_event_json({"execute", 1, 1, "a", 0})}));
}

// The verification of a large run is reported as its transfers are: every
// tenth file above 500, through the same throttle, the last always.
TEST_F(ExecutePlanTest, VerificationProgressIsSteppedAndThrottledAsTheTransfersAre) {
  // All 501 sources are missing, so every transfer fails and verification then fails every item
  // again.
  std::vector<PlanItem> items;
  for (int i = 0; i < 501; ++i) {
    const std::string name = "f" + std::to_string(i);
    items.push_back(plan_item(tmp_ / "gone" / name, tmp_ / "out" / name, 1));
  }
  AppSettings settings = plain_settings(FileOperation::kMove);
  settings.verify_after_execute = true;
  // Keeps only payloads of the verify phase, recognised by the start of their JSON.
  const auto verify_events = [](const std::vector<std::string>& payloads) {
    std::vector<std::string> kept;
    for (const std::string& p : payloads) {
      if (p.starts_with(R"({"phase":"verify")")) kept.push_back(p);
    }
    return kept;
  };

  RecordedProgress stepping;
  execute_plan(plan_of(items), settings, stepping.context());
  const auto stepped = verify_events(stepping.events.payloads());
  // Verification gives 51 events, as the transfers did. The first, done 10, already carries 511
  // failures: 501 from the transfers plus 10 from verification. The last carries 1002.
  ASSERT_EQ(stepped.size(), 51u);
  EXPECT_EQ(stepped.front(), progress_event_json({"verify", 10, 501, "f9", 511}));
  EXPECT_EQ(stepped.back(), progress_event_json({"verify", 501, 501, "f500", 1002}));

  RecordedProgress still;  // a clock that stands still: the tick the transfers took holds them back
  ExecutionContext context = still.context();
  context.clock = &clock_;
  execute_plan(plan_of(items), settings, context);
  EXPECT_EQ(verify_events(still.events.payloads()),
            (std::vector<std::string>{progress_event_json({"verify", 501, 501, "f500", 1002})}));
}

// A cancellation that comes after the last transfer began finds nothing
// left to spare: the run completes and says so in the log.
TEST_F(ExecutePlanTest, ACancellationAfterTheLastTransferLetsTheRunComplete) {
  // The hook sets cancel when the only transfer is journaled, so the cancellation arrives after
  // the last transfer began.
  const auto source = tmp_.write("in/a.txt", kNew);
  std::atomic<bool> cancel{false};
  AppSettings settings = plain_settings(FileOperation::kMove);
  settings.verify_after_execute = true;
  ExecutionContext context;
  context.cancel = &cancel;
  context.journal_updated = [&](const SessionJournal&) -> Status {
    cancel = true;
    return {};
  };
  const log::ScopedCapture capture;
  const auto outcome = execute_plan(plan_of({plan_item(source, tmp_ / "out/a.txt", kNew.size())}), settings, context);
  EXPECT_FALSE(outcome.report.cancelled);
  EXPECT_EQ(outcome.report.succeeded, 1u);
  EXPECT_EQ(outcome.report.verified, 1u);
  EXPECT_TRUE(capture.with_message("execution cancelled by user").empty());
  auto lines = capture.with_message("cancellation came after the last transfer: the run completes");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field_value("processed"), "1");
}

// Cancelled before the first item, the run moves nothing and the journal stays empty, yet
// verification still runs over the plan. out/b.txt already stands with the planned 2 bytes, so it
// verifies, while a.txt, never moved, is VERIFY_MISSING.
TEST_F(ExecutePlanTest, ACancellationBeforeTheFirstItemStillVerifies) {
  const auto source = tmp_.write("in/a.txt", kNew);
  tmp_.write("out/b.txt", "bb");
  std::atomic<bool> cancel{true};
  AppSettings settings = plain_settings(FileOperation::kMove);
  settings.verify_after_execute = true;
  ExecutionContext context;
  context.cancel = &cancel;
  const log::ScopedCapture capture;
  const auto outcome = execute_plan(plan_of({plan_item(source, tmp_ / "out/a.txt", kNew.size()),
                                             plan_item(tmp_ / "in/b.txt", tmp_ / "out/b.txt", 2)}),
                                    settings, context);
  const ExecutionReport& report = outcome.report;
  EXPECT_TRUE(report.cancelled);
  EXPECT_TRUE(outcome.journal.entries.empty());
  EXPECT_EQ(report.verified, 1u);
  ASSERT_EQ(report.verification_failures.size(), 1u);
  EXPECT_EQ(report.verification_failures[0].code, "VERIFY_MISSING");
  // The verification failure appears in the general failure list as well.
  EXPECT_EQ(report.failures, report.verification_failures);
  EXPECT_EQ(report.processed, 1u);
  EXPECT_EQ(tmp_.read("in/a.txt"), kNew);
  auto lines = capture.with_message("execution cancelled by user");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field_value("processed"), "0");
}

// A missing source fails twice, PATH_NOT_FOUND when transferring and VERIFY_MISSING when
// verifying, and is also skipped: processed 3 = 1 skipped + 2 failed.
TEST_F(ExecutePlanTest, AVanishedSourceCountsAsSkippedAndFailedAndAgainWhenVerified) {
  AppSettings settings = plain_settings(FileOperation::kMove);
  settings.verify_after_execute = true;
  const auto outcome = run(plan_of({plan_item(tmp_ / "in/gone.txt", tmp_ / "out/gone.txt", 3)}), settings);
  EXPECT_EQ(outcome.report.skipped, 1u);
  EXPECT_EQ(outcome.report.failed, 2u);
  EXPECT_EQ(outcome.report.processed, 3u);
  ASSERT_EQ(outcome.report.failures.size(), 2u);
  EXPECT_EQ(outcome.report.failures[0].code, "PATH_NOT_FOUND");
  EXPECT_EQ(outcome.report.failures[1].code, "VERIFY_MISSING");
}

TEST_F(ExecutePlanTest, CreatedFoldersAreListedOnceOuterFirstAndTheJournalGrowsWithEachFile) {
  const auto a = tmp_.write("in/a.txt", "a");
  const auto b = tmp_.write("in/b.txt", "bb");
  const auto c = tmp_.write("in/c.txt", "ccc");
  // out exists beforehand, so only x, x/y and x/z are made and listed.
  std::filesystem::create_directories(tmp_ / "out");
  const auto plan = plan_of({plan_item(a, tmp_ / "out/x/y/a.txt", 1), plan_item(b, tmp_ / "out/x/y/b.txt", 2),
                             plan_item(c, tmp_ / "out/x/z/c.txt", 3)});
  std::vector<SessionJournal> seen;
  ExecutionContext context;
  // Called after each transferred file with the journal so far; copies are kept so its growth can
  // be compared.
  context.journal_updated = [&](const SessionJournal& journal) {
    seen.push_back(journal);
    return Status{};
  };
  context.clock = &clock_;
  const auto outcome = execute_plan(plan, plain_settings(FileOperation::kMove), context);

  const std::vector<std::string> dirs = {(tmp_ / "out/x").string(), (tmp_ / "out/x/y").string(),
                                         (tmp_ / "out/x/z").string()};
  EXPECT_EQ(outcome.journal.created_dirs, dirs);
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].meta.id, outcome.report.session_id);
    EXPECT_EQ(seen[i].entries.size(), i + 1);
    EXPECT_EQ(seen[i].meta.file_count, i + 1);
  }
  // The first update lists only x and x/y, the folders a.txt needed; x/z appears once c.txt is
  // transferred.
  EXPECT_EQ(seen[0].created_dirs.size(), 2u);
  const SessionMeta& meta = outcome.journal.meta;
  EXPECT_EQ(meta.id, outcome.report.session_id);
  EXPECT_EQ(meta.file_count, 3u);
  // The total is 1 + 2 + 3 bytes.
  EXPECT_EQ(meta.total_bytes, 6u);
  EXPECT_EQ(meta.operation, FileOperation::kMove);
  EXPECT_FALSE(meta.reverted);
  EXPECT_EQ(meta.created_at, rfc3339_local_now(clock_));
}

// A folder the run cannot look at (no search permission on the folder above
// it, a failing disk) may well stand, the user's own: it is never listed as
// made, or the undo would remove it. Only a look that finds nothing makes a
// folder missing.
TEST_F(ExecutePlanTest, AFolderTheRunCannotLookAtFailsItsFileAndIsNeitherMadeNorListed) {
  struct Case {
    const char* name;
    bool deeper;  // the planned folder is missing below the one whose look fails, out/Docs
    int error;
    const char* message;  // with "@" for out/Docs
  };
  const Case cases[] = {
      {"the planned folder, no search permission above it", false, EACCES, "Permission denied: @"},
      {"the planned folder, a failing disk", false, EIO, "File error at @: Input/output error (os error 5)"},
      {"a missing folder's parent, no search permission above it", true, EACCES, "Permission denied: @"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tree;
    const auto source = tree.write("in/a.txt", "a");
    std::filesystem::create_directories(tree / "out/Docs");  // the user's own, empty
    const auto folder = tree / "out/Docs";
    const auto destination = c.deeper ? folder / "New/a.txt" : folder / "a.txt";
    FaultyFileSystem faulty;
    // Looking at out/Docs fails with the case's error while the folder really exists and is empty.
    // In the deeper rows, New below it is reported absent with ENOENT, the only result that marks
    // a folder as one to make.
    faulty.fail_matching(FsOp::kStat, [&](const std::filesystem::path& p) { return p == folder; }, c.error);
    if (c.deeper) {
      faulty.fail_matching(FsOp::kStat, [&](const std::filesystem::path& p) { return p == folder / "New"; }, ENOENT);
    }
    std::vector<SessionJournal> folders_logged;
    ExecutionContext context;
    context.fs = &faulty;
    // This would receive the journal before any folder is made; since no folder is made here, it
    // must never be called.
    context.folders_creating = [&](const SessionJournal& journal) {
      folders_logged.push_back(journal);
      return Status{};
    };
    const auto outcome = execute_plan(plan_of({plan_item(source, destination, 1)}), plain_settings(FileOperation::kMove),
                                      context);

    ASSERT_EQ(outcome.report.failures.size(), 1u);
    std::string message = c.message;
    // "@" is replaced by the full path of out/Docs.
    message.replace(message.find('@'), 1, folder.string());
    EXPECT_EQ(outcome.report.failures[0].message, message);
    EXPECT_TRUE(outcome.journal.created_dirs.empty());
    EXPECT_TRUE(folders_logged.empty());
    EXPECT_EQ(tree.read("in/a.txt"), "a");
    EXPECT_EQ(fs_testing::listing(tree / "out"), "Docs");
    EXPECT_EQ(fs_testing::listing(tree / "out/Docs"), "");
  }
}

TEST_F(ExecutePlanTest, ExcludedItemsAreLeftAloneAndTheSettingsOperationDecides) {
  const auto a = tmp_.write("in/a.txt", "a");
  const auto b = tmp_.write("in/b.txt", "b");
  auto plan = plan_of({plan_item(a, tmp_ / "out/a.txt", 1), plan_item(b, tmp_ / "out/b.txt", 1)});
  // The second item is excluded. The plan says move while the settings say copy, and the settings
  // win, so a.txt is copied and stays in in/.
  plan.items[1].included = false;
  plan.operation = FileOperation::kMove;
  const auto outcome = run(plan, plain_settings(FileOperation::kCopy));
  EXPECT_EQ(outcome.report.succeeded, 1u);
  EXPECT_EQ(tmp_.read("in/a.txt"), "a");
  EXPECT_EQ(tmp_.read("out/a.txt"), "a");
  EXPECT_EQ(tmp_.read("out/b.txt"), "<missing>");
  EXPECT_EQ(outcome.journal.meta.operation, FileOperation::kCopy);
}

TEST_F(ExecutePlanTest, SealingWithoutAPasswordFailsAndMovesNothingInClear) {
  const auto source = tmp_.write("in/secret.txt", kNew);
  ExecutionContext context;  // no vault password
  const auto outcome = execute_plan(plan_of({plan_item(source, tmp_ / "out/secret.txt.vault", kNew.size(), true)}),
                                    plain_settings(FileOperation::kMove), context);
  ASSERT_EQ(outcome.report.failures.size(), 1u);
  EXPECT_EQ(outcome.report.failures[0].message,
            "Invalid input: Sensitive vault password required for encrypted transfer");
  // The source stays, and no vault file, partial or plain, appears.
  EXPECT_EQ(tmp_.read("in/secret.txt"), kNew);
  EXPECT_EQ(tmp_.read("out/secret.txt.vault"), "<missing>");
}

TEST_F(ExecutePlanTest, SealedTransfersMeetFaultsLikeOrdinaryOnes) {
  if (!executor_testing::vault_available(tmp_ / "probe")) GTEST_SKIP() << "vault files not available";
  struct Case {
    const char* name;
    FileOperation operation;
    std::function<void(FaultyFileSystem&, const std::filesystem::path&, const std::filesystem::path&)> inject;
    bool succeeds;
    TransferKind kind;
    bool source_stays;
    const char* destination_content;  // "vault" for our vault file
  };
  // Three rows: a source that cannot be deleted after sealing, a stranger taking the vault file's
  // name, and a full disk at the first write.
  const Case cases[] = {
      {"a source that cannot be deleted stays, kind copy", FileOperation::kMove,
       [](FaultyFileSystem& fs, const std::filesystem::path& source, const std::filesystem::path&) {
         fs.fail_matching(
             FsOp::kUnlink, [source](const std::filesystem::path& p) { return p == source; }, EBUSY);
       },
       true, TransferKind::kCopy, true, "vault"},
      {"a file that appears before the vault file takes its name is never replaced",
       FileOperation::kMove,
       [](FaultyFileSystem& fs, const std::filesystem::path&, const std::filesystem::path& destination) {
         fs.add_rule(FaultRule{.op = FsOp::kRename,
                               .matches = [destination](const FsCall& call) { return call.second_path == destination; },
                               .before = [destination](const FsCall&) { testing_write(destination, "stranger"); }});
       },
       false,
       {},
       true,
       "stranger"},
      {"no space while sealing leaves nothing behind",
       FileOperation::kCopy,
       [](FaultyFileSystem& fs, const std::filesystem::path&, const std::filesystem::path&) {
         fs.fail_nth(FsOp::kWrite, 1, ENOSPC);
       },
       false,
       {},
       true,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto source = dir.write("in/s.txt", kNew);
    const auto destination = dir / "out/s.txt.vault";
    // out is made in advance so an empty out can be compared with "".
    std::filesystem::create_directories(dir / "out");
    FaultyFileSystem fs;
    c.inject(fs, source, destination);
    const log::ScopedCapture capture;
    const auto outcome =
        run(plan_of({plan_item(source, destination, kNew.size(), true)}), plain_settings(c.operation), &fs);
    EXPECT_EQ(outcome.report.succeeded, c.succeeds ? 1u : 0u);
    if (c.succeeds) {
      ASSERT_EQ(outcome.journal.entries.size(), 1u);
      EXPECT_EQ(outcome.journal.entries[0].kind, c.kind);
      EXPECT_TRUE(outcome.journal.entries[0].encrypted);
      // Only the succeeding row logs this warning, because its source could not be deleted.
      EXPECT_EQ(capture.with_message("copy succeeded but original file could not be deleted").size(), 1u);
    }
    EXPECT_EQ(std::filesystem::exists(source), c.source_stays);
    if (c.destination_content == nullptr) {
      EXPECT_EQ(listing(dir / "out"), "");
    } else if (std::string(c.destination_content) == "vault") {
      EXPECT_EQ(*vault_plain_sha256(destination, test_password()), digest_of(kNew));
      EXPECT_EQ(listing(dir / "out"), "s.txt.vault");
    } else {
      EXPECT_EQ(dir.read("out/s.txt.vault"), c.destination_content);
      EXPECT_EQ(listing(dir / "out"), "s.txt.vault");
    }
  }
}

TEST_F(ExecutePlanTest, CleanUpRemovesEmptyFoldersUnderTheRootsButNotTheOnesTheRunCreated) {
  for (const FileOperation operation : {FileOperation::kMove, FileOperation::kCopy}) {
    SCOPED_TRACE(enum_name(operation));
    testing::TempDir dir;
    // Under the root in: sub holds the only real file, empty/deeper are two empty folders, and
    // Organized is where the run puts files.
    const auto a = dir.write("in/sub/a.txt", "a");
    std::filesystem::create_directories(dir / "in/empty/deeper");
    std::filesystem::create_directories(dir / "in/Organized");
    AppSettings settings = plain_settings(operation);
    settings.cleanup_empty_dirs = true;
    // The run creates in/Organized/Docs/Old and leaves Old empty: it stays.
    auto plan = plan_of({plan_item(a, dir / "in/Organized/Docs/a.txt", 1),
                         plan_item(dir / "in/gone.txt", dir / "in/Organized/Docs/Old/gone.txt", 1)},
                        {(dir / "in").string()});
    const auto outcome = run(plan, settings);
    EXPECT_TRUE(std::filesystem::exists(dir / "in/Organized/Docs/Old"));
    EXPECT_FALSE(std::filesystem::exists(dir / "in/empty"));
    // A move empties sub, so three folders go: empty, deeper and sub. A copy leaves a.txt in sub,
    // so only empty and deeper go. Organized/Docs/Old stays empty because its item's source was
    // missing, and it is kept because the run made it.
    if (operation == FileOperation::kMove) {
      EXPECT_FALSE(std::filesystem::exists(dir / "in/sub"));
      EXPECT_EQ(outcome.report.empty_dirs_removed, 3u);
    } else {
      EXPECT_EQ(dir.read("in/sub/a.txt"), "a");
      EXPECT_EQ(outcome.report.empty_dirs_removed, 2u);
    }
  }
}

TEST_F(ExecutePlanTest, EveryStepLogsItsEventWithItsFields) {
  const auto moved = tmp_.write("in/moved.txt", "m");
  const auto over = tmp_.write("in/over.txt", "o");
  tmp_.write("out/over.txt", kOld);
  tmp_.write("out/blocked", "file");
  // Five items: a move that must fall back to copy and delete, a missing source, an overwrite, an
  // item under a plain file, and a folder given as source.
  const auto plan =
      plan_of({plan_item(moved, tmp_ / "out/moved.txt", 1), plan_item(tmp_ / "in/gone.txt", tmp_ / "out/gone.txt", 1),
               plan_item(over, tmp_ / "out/over.txt", 1), plan_item(moved, tmp_ / "out/blocked/x/moved.txt", 1),
               plan_item(tmp_ / "in", tmp_ / "out/in", 1)});
  FaultyFileSystem fs;
  // Only the first item's source gets EXDEV, which produces the debug line about the failed
  // rename.
  across_file_systems(fs, moved, tmp_ / "out/moved.txt");
  const log::ScopedCapture capture;
  run(plan, plain_settings(FileOperation::kMove, ConflictPolicy::kOverwrite), &fs);
  std::vector<std::string> seen;
  for (const log::RecordedEvent& event : capture.events()) {
    // Only the executor's own target is kept, and only level, message and field keys are compared,
    // so paths inside temp folders do not affect the result.
    if (event.target != "quorvane_lib::executor") continue;
    std::string line = std::string(log::level_name(event.level)) + " " + event.message;
    for (const log::Field& field : event.fields) line += " " + field.key;
    seen.push_back(line);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "INFO starting plan execution plan total",
                      "DEBUG rename failed, falling back to copy and delete source error",
                      "DEBUG file transferred source destination",
                      "WARN file no longer exists, skipping source",
                      "WARN existing file replaced and backup kept destination backup",
                      "DEBUG file transferred source destination",
                      "ERROR failed to create destination folder dir error",
                      "ERROR file transfer failed source destination error",
                      "INFO execution completed succeeded failed skipped duration_ms cancelled",
                  }));
}

// Every key is written in a fixed order with no spaces. emptyDirsRemoved, never set here, is
// written as its default 0, and cancelled as false.
TEST(ExecutionReportJson, WritesEveryKeyInOrderCompactly) {
  ExecutionReport report;
  report.session_id = "0f8e3c1a-9d2b-4c55-8e1f-2a3b4c5d6e7f";
  report.processed = 4;
  report.succeeded = 2;
  report.skipped = 1;
  report.failed = 2;
  report.bytes_processed = 123;
  report.duration_ms = 9;
  // The quotes in the first failure's path and message must come out escaped as \" in the JSON.
  report.failures = {{"/a \"q\"", "/b", "PATH_NOT_FOUND", "Path not found: /a \"q\""},
                     {"/c", "/d", "VERIFY_SIZE", "Size mismatch: expected 1 bytes, found 2"}};
  report.verified = 1;
  // verificationFailures repeats an entry of failures, and both arrays are written in full.
  report.verification_failures = {report.failures[1]};
  EXPECT_EQ(
      execution_report_json(report),
      R"({"sessionId":"0f8e3c1a-9d2b-4c55-8e1f-2a3b4c5d6e7f","processed":4,"succeeded":2,"skipped":1,)"
      R"("failed":2,"bytesProcessed":123,"durationMs":9,"cancelled":false,"failures":[{"sourcePath":"/a \"q\"",)"
      R"("destinationPath":"/b","code":"PATH_NOT_FOUND","message":"Path not found: /a \"q\""},{"sourcePath":"/c",)"
      R"("destinationPath":"/d","code":"VERIFY_SIZE","message":"Size mismatch: expected 1 bytes, found 2"}],)"
      R"("verified":1,"verificationFailures":[{"sourcePath":"/c","destinationPath":"/d","code":"VERIFY_SIZE",)"
      R"("message":"Size mismatch: expected 1 bytes, found 2"}],"emptyDirsRemoved":0})");
  // An empty list of failures is written as [].
  EXPECT_EQ(operation_failures_json({}), "[]");
}

}  // namespace
}  // namespace ordanex
