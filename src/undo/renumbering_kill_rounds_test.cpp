// Runs and undos on a disk that refuses no-replace renames and links and
// hands its inode numbers again (exFAT through FUSE), killed at one system
// call after another; the disk is plugged in again (or its cache dropped)
// before the next start recovers. Empty files among them, whose placeholders
// look just like them. Afterwards no file is lost or doubled, every file
// that left its place is recorded, no empty file stands at a name the run
// claimed, and the undo gives the tree back as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "executor/backup_file.hpp"
#include "storage/session_files.hpp"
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
using tree_testing::file_contents;

namespace fsys = std::filesystem;

// The user's files: empty marker files beside files with bytes, each with
// the place the plan gives it.
struct Original {
  const char* from;
  const char* to;
  const char* content;
};
constexpr Original kOriginals[] = {
    {"in/__init__.py", "out/Code/__init__.py", ""},
    {"in/a.txt", "out/Documents/a.txt", "a"},
    {"in/.nomedia", "out/Other/.nomedia", ""},
    {"in/b.jpg", "out/Images/b.jpg", "bee"},
    {"in/.gitkeep", "out/Other/.gitkeep", ""},
    {"in/c.txt", "out/Documents/c.txt", "sea"},
};

// Files of the user's standing at names the plan gives: with the overwrite
// policy each is set aside under a backup name, and its undo gives it back.
struct UserFile {
  const char* at;
  const char* content;
};
constexpr UserFile kReplaced[] = {
    {"out/Documents/a.txt", "the user's a"},
    {"out/Code/__init__.py", "# the user's init"},
};

enum class Killed { kRun, kUndo };
enum class Afresh { kReplug, kCacheDrop };

struct KindCase {
  const char* name;
  Killed killed;
  ConflictPolicy policy = ConflictPolicy::kRename;
  FileOperation operation = FileOperation::kMove;
  bool originals_gone = false;  // deleted by the user after the run: each copy goes back in its place
};
const KindCase kKinds[] = {
    {"a run", Killed::kRun},
    {"an undo", Killed::kUndo},
    {"an undo giving the user's files back", Killed::kUndo, ConflictPolicy::kOverwrite},
    {"a run replacing the user's files", Killed::kRun, ConflictPolicy::kOverwrite},
    {"a run copying over the user's files", Killed::kRun, ConflictPolicy::kOverwrite, FileOperation::kCopy},
    {"an undo of copies giving the user's files back", Killed::kUndo, ConflictPolicy::kOverwrite,
     FileOperation::kCopy},
    {"an undo of copies whose originals are gone", Killed::kUndo, ConflictPolicy::kRename, FileOperation::kCopy,
     true},
};

struct Tally {
  long rounds = 0;
  long lost = 0;
  long doubled = 0;
  long unrecorded = 0;
  long empty_left = 0;
  long not_back = 0;

  Tally& operator+=(const Tally& other) {
    rounds += other.rounds;
    lost += other.lost;
    doubled += other.doubled;
    unrecorded += other.unrecorded;
    empty_left += other.empty_left;
    not_back += other.not_back;
    return *this;
  }
  std::string text() const {
    return "rounds " + std::to_string(rounds) + ", lost " + std::to_string(lost) + ", doubled " +
           std::to_string(doubled) + ", unrecorded " + std::to_string(unrecorded) + ", empty files left " +
           std::to_string(empty_left) + ", not back after the undo " + std::to_string(not_back);
  }
};

// The user's files on a disk, and the sessions beside. Through the seam's
// stand-in (a tree of its own, numbered anew by the seam, without no-replace
// renames and links) or on a real disk at `root` (an exFAT stick mounted
// through FUSE, which does all that itself).
struct Disk {
  explicit Disk(ConflictPolicy policy) : owned(std::in_place), root(owned->path()), no_link(EPERM), fs(no_link) {
    fs.number_anew_under(root);
    write_originals(policy);
  }
  Disk(const fsys::path& on, ConflictPolicy policy) : root(on), fs(real_file_system()) {
    fsys::remove_all(root);
    write_originals(policy);
  }

  void write_originals(ConflictPolicy policy) {
    for (const Original& o : kOriginals) write(o.from, o.content);
    replacing = policy == ConflictPolicy::kOverwrite;
    if (replacing) {
      for (const UserFile& u : kReplaced) write(u.at, u.content);
    }
  }
  void write(const std::string& relative, const std::string& content) const {
    fsys::create_directories((root / relative).parent_path());
    std::FILE* file = std::fopen((root / relative).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
  std::optional<std::string> read(const std::string& relative) const {
    std::FILE* file = std::fopen((root / relative).c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::string content;
    char buffer[256];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) content.append(buffer, got);
    std::fclose(file);
    return content;
  }
  std::vector<PlanItem> items() const {
    std::vector<PlanItem> planned;
    for (const Original& o : kOriginals) {
      planned.push_back(plan_item(root / o.from, root / o.to, std::string(o.content).size()));
    }
    return planned;
  }
  void apply(ConflictPolicy policy) {
    JournalCheckpoint checkpoint(sessions.path(), fs);
    ExecutionContext context;
    context.fs = &fs;
    keep_journal_with(context, checkpoint);
    ExecutionOutcome outcome = execute_plan(plan_of(items(), {(root / "in").string()}),
                                            plain_settings(operation, policy), context);
    (void)checkpoint.finish(outcome.journal);
  }
  // Each original the user deleted after a run that copied it.
  void delete_originals() const {
    for (const Original& o : kOriginals) fsys::remove(root / o.from);
  }
  void undo_all() {
    for (const SessionMeta& meta : list_session_metas(sessions.path())) {
      if (meta.reverted) continue;
      RecordingEventSink events;
      (void)undo_worker(sessions.path(), meta.id, std::nullopt, events, fs);
    }
  }
  // Every call through the seam from now on counts; the `at`-th kills.
  void kill_at(long at) {
    auto count = std::make_shared<long>(0);
    for (int op = 0; op <= static_cast<int>(FsOp::kStatfs); ++op) {
      fs.add_rule(FaultRule{.op = static_cast<FsOp>(op),
                            .matches = [count, at](const FsCall&) { return ++*count >= at; },
                            .before = [](const FsCall&) { ::kill(::getpid(), SIGKILL); }});
    }
  }
  long calls() const {
    long total = 0;
    for (int op = 0; op <= static_cast<int>(FsOp::kStatfs); ++op) total += fs.calls(static_cast<FsOp>(op));
    return total;
  }
  // The destinations the journals record as standing (not undone), and the
  // backups of sessions whose undo is still to come (an undo cut short
  // gives a backup its name back the next time).
  std::set<fsys::path> recorded() const {
    std::set<fsys::path> places;
    for (const SessionMeta& meta : list_session_metas(sessions.path())) {
      const auto journal = load_session_journal(sessions.path(), meta.id);
      if (!journal) continue;
      for (const JournalEntry& entry : journal->entries) {
        if (!entry.undone) places.insert(entry.destination_path);
        if (entry.backup_path && !journal->meta.reverted) places.insert(*entry.backup_path);
      }
    }
    return places;
  }
  // Every file of the tree as "path=content" as it stood before the run.
  std::string as_at_the_start() const {
    testing::TempDir start;
    for (const Original& o : kOriginals) start.write(o.from, o.content);
    if (replacing) {
      for (const UserFile& u : kReplaced) start.write(u.at, u.content);
    }
    return file_contents(start.path());
  }

  bool replacing = false;
  FileOperation operation = FileOperation::kMove;
  bool originals_gone = false;
  std::optional<testing::TempDir> owned;
  fsys::path root;
  testing::TempDir sessions;
  testing::NoLinkFileSystem no_link;
  FaultyFileSystem fs;
};

// What the tree holds after the recovery, against the originals.
Tally look_at(const Disk& disk) {
  Tally tally;
  std::set<fsys::path> known;
  const std::set<fsys::path> recorded = disk.recorded();
  for (const Original& o : kOriginals) {
    const fsys::path from = disk.root / o.from;
    const fsys::path to = disk.root / o.to;
    known.insert(from);
    known.insert(to);
    const bool at_source = fsys::is_regular_file(from) && disk.read(o.from) == o.content;
    const bool at_destination = fsys::is_regular_file(to) && disk.read(o.to) == o.content;
    if (disk.operation == FileOperation::kCopy && !disk.originals_gone) {
      // A copy leaves its original, and stands only where a journal records it.
      if (!at_source) {
        ++tally.lost;
        ADD_FAILURE() << "lost: " << o.from;
      }
      if (at_destination && !recorded.contains(to)) {
        ++(std::string(o.content).empty() ? tally.empty_left : tally.unrecorded);
        ADD_FAILURE() << "copy in no journal: " << o.to;
      }
      continue;
    }
    if (!at_source && !at_destination) {
      ++tally.lost;
      ADD_FAILURE() << "lost: " << o.from;
    }
    if (at_source && at_destination) {
      // An empty file at the destination beside the source is a placeholder left behind.
      ++(std::string(o.content).empty() ? tally.empty_left : tally.doubled);
      ADD_FAILURE() << "at both places: " << o.from;
    }
    if (at_destination && !at_source && !recorded.contains(to)) {
      ++tally.unrecorded;
      ADD_FAILURE() << "unrecorded: " << o.to;
    }
  }
  // Each file of the user's the run replaces stands once: at its name, or
  // set aside under a backup name beside it that a journal records.
  for (const UserFile& u : disk.replacing ? std::span(kReplaced) : std::span<const UserFile>()) {
    const fsys::path at = disk.root / u.at;
    const std::string prefix = backup_name_prefix(at);
    int found = 0;
    for (const auto& entry : fsys::directory_iterator(at.parent_path())) {
      const std::string name = entry.path().filename().string();
      if ((entry.path() != at && !name.starts_with(prefix)) || !entry.is_regular_file()) continue;
      if (disk.read(entry.path().lexically_relative(disk.root).string()) != u.content) continue;
      ++found;
      known.insert(entry.path());
      if (entry.path() != at && !recorded.contains(entry.path())) {
        ++tally.unrecorded;
        ADD_FAILURE() << "set aside, in no journal: " << entry.path();
      }
    }
    if (found == 0) {
      ++tally.lost;
      ADD_FAILURE() << "lost: the user's " << u.at;
    }
    if (found > 1) {
      ++tally.doubled;
      ADD_FAILURE() << "twice: the user's " << u.at;
    }
  }
  for (const auto& entry : fsys::recursive_directory_iterator(disk.root)) {
    if (!entry.is_regular_file() || known.contains(entry.path())) continue;
    ++(fsys::file_size(entry.path()) == 0 ? tally.empty_left : tally.doubled);
    ADD_FAILURE() << "left over: " << entry.path();
  }
  return tally;
}

// Where the rounds run: a fresh disk for each, and what plugging it in
// again (or dropping its cache) does.
struct Stand {
  std::function<std::unique_ptr<Disk>(ConflictPolicy)> disk;
  std::function<void(Disk&, Afresh)> afresh;
};

// One round: the kind's run or undo killed at call `at`, the disk looked at
// afresh, the next start's recovery, then every session undone.
Tally kill_round(const Stand& stand, const KindCase& kind, long at, Afresh afresh) {
  const std::unique_ptr<Disk> made = stand.disk(kind.policy);
  Disk& disk = *made;
  disk.operation = kind.operation;
  disk.originals_gone = kind.originals_gone;
  if (kind.killed == Killed::kUndo) disk.apply(kind.policy);
  if (kind.originals_gone) disk.delete_originals();
  fs_testing::expect_killed_child([&] {
    disk.kill_at(at);
    if (kind.killed == Killed::kRun) {
      disk.apply(kind.policy);
    } else {
      disk.undo_all();
    }
    // Past the last call: nothing was killed, which the parent tells apart.
    ::kill(::getpid(), SIGKILL);
  });
  stand.afresh(disk, afresh);
  recover_interrupted_journals(disk.sessions.path(), disk.fs);
  Tally tally = look_at(disk);
  ++tally.rounds;
  disk.undo_all();
  const std::string back = file_contents(disk.root);
  if (back != disk.as_at_the_start()) {
    ++tally.not_back;
    ADD_FAILURE() << "after the undo: " << back;
  }
  return tally;
}

// The calls a whole run (or undo) of the kind makes through the seam.
long calls_of(const Stand& stand, const KindCase& kind) {
  const std::unique_ptr<Disk> disk = stand.disk(kind.policy);
  disk->operation = kind.operation;
  if (kind.killed == Killed::kUndo) disk->apply(kind.policy);
  if (kind.originals_gone) disk->delete_originals();
  const long before = disk->calls();
  if (kind.killed == Killed::kRun) {
    disk->apply(kind.policy);
  } else {
    disk->undo_all();
  }
  return disk->calls() - before;
}

long env_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text == nullptr ? fallback : std::strtol(text, nullptr, 10);
}

// Every kind killed at `per_kind` calls spread over its whole run or undo
// (every call for 0), looked at afresh in turn by a replug and, where
// `drops_cache`, a dropped cache.
void expect_clean_rounds(const char* where, const Stand& stand, long per_kind, bool drops_cache) {
  Tally total;
  for (const KindCase& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const long whole = calls_of(stand, kind);
    ASSERT_GT(whole, 0);
    const long rounds = per_kind > 0 ? std::min(per_kind, whole) : whole;
    Tally tally;
    for (long r = 0; r < rounds; ++r) {
      const long at = 1 + r * whole / rounds;
      const Afresh afresh = drops_cache && r % 2 == 1 ? Afresh::kCacheDrop : Afresh::kReplug;
      SCOPED_TRACE("killed at call " + std::to_string(at) + " of " + std::to_string(whole) +
                   (afresh == Afresh::kReplug ? ", replugged" : ", cache dropped"));
      tally += kill_round(stand, kind, at, afresh);
    }
    std::printf("renumbering kill rounds, %s, %s: %s\n", where, kind.name, tally.text().c_str());
    total += tally;
  }
  std::printf("renumbering kill rounds, %s, all: %s\n", where, total.text().c_str());
  EXPECT_EQ(total.lost, 0);
  EXPECT_EQ(total.doubled, 0);
  EXPECT_EQ(total.unrecorded, 0);
  EXPECT_EQ(total.empty_left, 0);
  EXPECT_EQ(total.not_back, 0);
}

TEST(RenumberingKillRounds, AKillAnywhereThenAReplugLosesDoublesAndStrandsNothing) {
  const Stand stand{[](ConflictPolicy policy) { return std::make_unique<Disk>(policy); },
                    [](Disk& disk, Afresh afresh) {
                      if (afresh == Afresh::kReplug) {
                        disk.fs.replug();
                      } else {
                        disk.fs.drop_cache();
                      }
                    }};
  expect_clean_rounds("through the seam", stand, env_number("ORDANEX_RENUMBERING_KILL_ROUNDS", 0), true);
}

// The same on a real exFAT stick mounted through FUSE, unmounted and
// mounted again after each kill (a cache drop would reach the whole
// machine, so only the replug). Fewer rounds: each mounts the stick again.
TEST(RenumberingKillRounds, OnAnExfatStickAKillAnywhereThenARemountLosesDoublesAndStrandsNothing) {
  testing::ExfatDisk stick;
  if (!stick.mounted()) GTEST_SKIP() << stick.why_not();
  const fsys::path tree = stick.dir() / "tree";
  const Stand stand{[tree](ConflictPolicy policy) { return std::make_unique<Disk>(tree, policy); },
                    [&stick](Disk&, Afresh) { ASSERT_TRUE(stick.remount()) << "the stick did not mount again"; }};
  expect_clean_rounds("on an exFAT stick", stand, env_number("ORDANEX_EXFAT_KILL_ROUNDS", 24), false);
}

}  // namespace
}  // namespace ordanex
