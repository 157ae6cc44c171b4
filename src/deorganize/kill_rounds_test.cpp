// Processes killed at random instants, inside a transfer as often as between
// two: apply (move, copy, moves to another file system, vault files),
// deorganize and undo. After the recovery a start-up makes and an undo, the
// folder holds what it held before, file for file (path, content, mode), with
// no partial copy and no file twice, and every file that had left its place
// was in a journal.
//
// The instants come from a seeded generator: the kill falls on the Kth call
// into the file system, K drawn between 1 and the calls a whole run makes.
// ORDANEX_KILL_ROUNDS (rounds per kind of run, default 4) and
// ORDANEX_KILL_SEED change them; each kind of run prints its counts, which
// bench/kill_rounds adds up over hundreds of rounds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/event_sink.hpp"
#include "deorganize/run_deorganize.hpp"
#include "executor/execute_plan.hpp"
#include "executor/executor_test_support.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/durable_copy.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/session_files.hpp"
#include "testing/temp_dir.hpp"
#include "undo/undo_worker.hpp"

namespace ordanex {
namespace {

using executor_testing::plain_settings;
using executor_testing::plan_item;
using executor_testing::plan_of;
using executor_testing::test_password;

// Counts every call and kills the process just before call number
// `kill_at` (0: never), so a kill lands between any two system calls.
class KillingFileSystem final : public FileSystem {
 public:
  explicit KillingFileSystem(FileSystem& base, long kill_at) : base_(base), kill_at_(kill_at) {}
  long calls() const { return calls_; }

  OsResult<UniqueFd> open(const std::filesystem::path& p, int flags, mode_t mode) override {
    tick();
    return base_.open(p, flags, mode);
  }
  OsResult<std::size_t> read(int fd, std::span<std::byte> b) override {
    tick();
    return base_.read(fd, b);
  }
  OsResult<std::size_t> pread(int fd, std::span<std::byte> b, off_t o) override {
    tick();
    return base_.pread(fd, b, o);
  }
  OsResult<std::size_t> write(int fd, std::span<const std::byte> b) override {
    tick();
    return base_.write(fd, b);
  }
  OsResult<std::size_t> copy_file_range(int in, int out, std::size_t n) override {
    tick();
    return base_.copy_file_range(in, out, n);
  }
  OsStatus fsync(int fd) override {
    tick();
    return base_.fsync(fd);
  }
  OsResult<struct stat> fstat(int fd) override {
    tick();
    return base_.fstat(fd);
  }
  OsStatus fchmod(int fd, mode_t mode) override {
    tick();
    return base_.fchmod(fd, mode);
  }
  OsStatus futimens(int fd, const struct timespec (&times)[2]) override {
    tick();
    return base_.futimens(fd, times);
  }
  OsResult<struct stat> stat(const std::filesystem::path& p) override {
    tick();
    return base_.stat(p);
  }
  OsResult<struct stat> lstat(const std::filesystem::path& p) override {
    tick();
    return base_.lstat(p);
  }
  OsStatus rename(const std::filesystem::path& a, const std::filesystem::path& b, RenameMode mode) override {
    tick();
    return base_.rename(a, b, mode);
  }
  OsStatus link(const std::filesystem::path& a, const std::filesystem::path& b) override {
    tick();
    return base_.link(a, b);
  }
  OsStatus unlink(const std::filesystem::path& p) override {
    tick();
    return base_.unlink(p);
  }
  OsStatus mkdir(const std::filesystem::path& p, mode_t mode) override {
    tick();
    return base_.mkdir(p, mode);
  }
  OsStatus rmdir(const std::filesystem::path& p) override {
    tick();
    return base_.rmdir(p);
  }
  OsResult<std::vector<std::string>> list_dir(const std::filesystem::path& p) override {
    tick();
    return base_.list_dir(p);
  }
  OsStatus sync_dir(const std::filesystem::path& p) override {
    tick();
    return base_.sync_dir(p);
  }
  OsStatus flock(int fd, int operation) override {
    tick();
    return base_.flock(fd, operation);
  }

 private:
  void tick() {
    if (++calls_ == kill_at_) ::kill(::getpid(), SIGKILL);
  }
  FileSystem& base_;
  long kill_at_;
  long calls_ = 0;
};

enum class RunKind { kMove, kCopy, kAcross, kOtherFileSystem, kVault, kDeorganize, kUndo };

struct KindCase {
  const char* name;
  RunKind kind;
  int files;
};

// Vault files cost a key derivation each: fewer of them.
const KindCase kKinds[] = {
    {"apply, move", RunKind::kMove, 12},
    {"apply, copy", RunKind::kCopy, 12},
    {"apply, move by copy and delete", RunKind::kAcross, 12},
    {"apply, move to another file system", RunKind::kOtherFileSystem, 12},
    {"apply, move into vault files", RunKind::kVault, 3},
    {"deorganize", RunKind::kDeorganize, 12},
    {"undo of moves by rename and by copy and delete", RunKind::kUndo, 12},
};

struct Tally {
  long rounds = 0;
  long at_risk = 0;     // files away from their place, or with a copy made, when the process died
  long lost = 0;        // original files not back, whole, after the undo
  long doubled = 0;     // files the tree holds after the undo that it did not hold before
  long partial = 0;     // hidden partial copies among them
  long unrecorded = 0;  // files away from their place (or copied) after recovery, in no journal
  long mode = 0;        // files back with another mode

  Tally& operator+=(const Tally& o) {
    rounds += o.rounds;
    at_risk += o.at_risk;
    lost += o.lost;
    doubled += o.doubled;
    partial += o.partial;
    unrecorded += o.unrecorded;
    mode += o.mode;
    return *this;
  }
  std::string text() const {
    std::ostringstream out;
    out << "rounds " << rounds << ", files at risk " << at_risk << ", lost " << lost << ", doubled " << doubled
        << " (partial " << partial << "), unrecorded " << unrecorded << ", mode changed " << mode;
    return out.str();
  }
};

long env_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

struct OriginalFile {
  std::filesystem::path source;
  std::filesystem::path destination;
  std::string content;
  mode_t mode = 0;
};

// One round's folders: `in` holds the user's files, `out` (on another file
// system for kOtherFileSystem) receives them.
struct Round {
  const KindCase& kind;
  testing::TempDir dir;
  std::filesystem::path out_base;  // removed at the end when it is not inside `dir`
  std::filesystem::path in;
  std::filesystem::path out;
  std::filesystem::path sessions;
  std::vector<OriginalFile> files;
  std::string session_to_undo;  // kUndo: the finished apply

  Round(const KindCase& k, std::uint64_t seed, const std::filesystem::path& other_fs) : kind(k) {
    in = dir / "in";
    sessions = dir / "sessions";
    out_base = k.kind == RunKind::kOtherFileSystem ? other_fs / ("round-" + std::to_string(seed)) : dir.path();
    out = k.kind == RunKind::kDeorganize ? in : out_base / "out";
    std::mt19937_64 rng(seed);
    const mode_t modes[] = {0644, 0600, 0640, 0755};
    for (int i = 0; i < k.files; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      const std::string folder = k.kind == RunKind::kDeorganize ? "a" + std::to_string(i % 3) + "/b" + std::to_string(i % 2) + "/"
                                                                : "s" + std::to_string(i % 2) + "/";
      std::string content(64 + rng() % 3000, 'a' + static_cast<char>(i % 26));
      content += std::to_string(rng());
      const std::filesystem::path source = dir.write("in/" + folder + name, content);
      const mode_t mode = modes[i % 4];
      ::chmod(source.c_str(), mode);
      const std::filesystem::path destination =
          k.kind == RunKind::kDeorganize ? in / name : out / ("group" + std::to_string(i % 3)) / name;
      files.push_back(OriginalFile{source, destination, content, mode});
    }
  }
  ~Round() {
    if (out_base != dir.path()) std::filesystem::remove_all(out_base);
  }

  OrganizationPlan plan() const {
    std::vector<PlanItem> items;
    for (const OriginalFile& f : files) {
      items.push_back(plan_item(f.source, f.destination, f.content.size(), kind.kind == RunKind::kVault));
    }
    return plan_of(items, {in.string()});
  }
};

// The faults that make every move of the round go by copy and delete; for
// an undo round, only those of the odd-numbered files, both ways, so the
// undo moves some files back by rename and some by copy and delete.
void add_cross_device_faults(FaultyFileSystem& fs, const Round& round) {
  const std::filesystem::path in = round.in;
  const std::filesystem::path out = round.out;
  const bool odd_only = round.kind.kind == RunKind::kUndo;
  fs.add_rule(FaultRule{.op = FsOp::kRename, .error = EXDEV, .times = -1, .matches = [=](const FsCall& call) {
                          const std::string name = call.path.filename().string();
                          if (is_partial_copy_name(name) || name.size() < 2) return false;
                          if (odd_only && (name[1] - '0') % 2 == 0) return false;
                          const std::filesystem::path top = call.path.parent_path().parent_path();
                          return top == in || (odd_only && top == out);
                        }});
  fs.fail_matching(FsOp::kCopyFileRange, [](const std::filesystem::path&) { return true; }, EXDEV);
  // Copies go in pieces, so most kills fall inside one.
  fs.limit_transfer_size(512);
}

// What the child does: the round's run, as the application does it.
void run_round(const Round& round, FileSystem& fs) {
  const RunKind kind = round.kind.kind;
  if (kind == RunKind::kDeorganize) {
    std::atomic<bool> cancel{false};
    RecordingEventSink events;
    (void)run_deorganize({round.in}, round.sessions, cancel, events, fs);
    return;
  }
  if (kind == RunKind::kUndo) {
    RecordingEventSink events;
    (void)undo_worker(round.sessions, round.session_to_undo, test_password(), events, fs);
    return;
  }
  JournalCheckpoint checkpoint(round.sessions, fs);
  ExecutionContext context;
  context.fs = &fs;
  if (kind == RunKind::kVault) context.vault_password = test_password();
  keep_journal_with(context, checkpoint);
  const FileOperation operation = kind == RunKind::kCopy ? FileOperation::kCopy : FileOperation::kMove;
  auto outcome = execute_plan(round.plan(), plain_settings(operation), context);
  (void)checkpoint.finish(outcome.journal);
}

// Runs the round's operation with its faults through `killing`'s count.
long run_with_faults(const Round& round, long kill_at) {
  FaultyFileSystem faulty;
  if (round.kind.kind == RunKind::kAcross || round.kind.kind == RunKind::kUndo) add_cross_device_faults(faulty, round);
  if (round.kind.kind == RunKind::kOtherFileSystem) faulty.limit_transfer_size(512);
  KillingFileSystem killing(faulty, kill_at);
  run_round(round, killing);
  return killing.calls();
}

// Every regular file below `root`, by path.
std::map<std::filesystem::path, std::string> files_below(const std::filesystem::path& root) {
  std::map<std::filesystem::path, std::string> found;
  if (!std::filesystem::exists(root)) return found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() || entry.is_symlink()) found[entry.path()] = read_all(entry.path());
  }
  return found;
}

std::vector<SessionJournal> journals(const std::filesystem::path& sessions) {
  std::vector<SessionJournal> found;
  for (const SessionMeta& meta : list_session_metas(sessions)) {
    if (auto journal = load_session_journal(sessions, meta.id)) found.push_back(std::move(*journal));
  }
  return found;
}

// Prepares a kUndo round: the apply it undoes, run to its end.
void apply_for_undo(Round& round) {
  FaultyFileSystem faulty;
  add_cross_device_faults(faulty, round);
  JournalCheckpoint checkpoint(round.sessions, faulty);
  ExecutionContext context;
  context.fs = &faulty;
  auto outcome = execute_plan(round.plan(), plain_settings(FileOperation::kMove), context);
  ASSERT_TRUE(checkpoint.finish(outcome.journal).has_value());
  round.session_to_undo = outcome.journal.meta.id;
}

// One round: the run killed at call `kill_at`, then start-up recovery and an
// undo of every session left to undo; gives what it found.
Tally kill_round(Round& round, long kill_at) {
  Tally tally;
  tally.rounds = 1;
  const std::filesystem::path probe = round.dir / "killed";
  const pid_t child = ::fork();
  if (child == 0) {
    run_with_faults(round, kill_at);
    std::ofstream(probe) << "finished";
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

  // At risk: away from its place, or with a copy made, when the process died.
  auto at_destination = [&](const OriginalFile& f) { return f.destination != f.source && std::filesystem::exists(f.destination); };
  for (const OriginalFile& f : round.files) {
    if (!std::filesystem::exists(f.source) || at_destination(f)) ++tally.at_risk;
  }

  recover_interrupted_journals(round.sessions);  // as start-up does
  if (round.kind.kind != RunKind::kUndo) {
    std::set<std::string> recorded;
    for (const SessionJournal& journal : journals(round.sessions)) {
      for (const JournalEntry& entry : journal.entries) recorded.insert(entry.source_path);
    }
    for (const OriginalFile& f : round.files) {
      const bool away = !std::filesystem::exists(f.source) || at_destination(f);
      if (away && !recorded.contains(f.source.string())) ++tally.unrecorded;
    }
  }

  RecordingEventSink events;
  for (const SessionMeta& meta : list_session_metas(round.sessions)) {
    if (!meta.reverted) (void)undo_worker(round.sessions, meta.id, test_password(), events);
  }

  auto left = files_below(round.in);
  if (round.out != round.in) left.merge(files_below(round.out));
  for (const OriginalFile& f : round.files) {
    auto found = left.find(f.source);
    if (found == left.end() || found->second != f.content) {
      ++tally.lost;
      continue;
    }
    struct stat info {};
    ::lstat(f.source.c_str(), &info);
    if ((info.st_mode & 07777) != f.mode) ++tally.mode;
    left.erase(found);
  }
  for (const auto& [path, content] : left) {
    ++tally.doubled;
    if (is_partial_copy_name(path.filename().string())) ++tally.partial;
    ADD_FAILURE() << "left after the undo: " << path;
  }
  return tally;
}

// Another file system than the temporary folder's, when the machine has one.
std::optional<std::filesystem::path> other_file_system(const std::filesystem::path& here) {
  struct stat a {}, b {};
  if (::stat(here.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) return std::nullopt;
  char pattern[] = "/dev/shm/ordanex-kill-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return std::nullopt;
  return std::filesystem::path(pattern);
}

TEST(KillRounds, AfterAKillAtAnyInstantRecoveryAndUndoGiveBackTheTreeAndEveryMovedFileWasRecorded) {
  const long rounds = env_number("ORDANEX_KILL_ROUNDS", 4);
  const auto seed = static_cast<std::uint64_t>(env_number("ORDANEX_KILL_SEED", 20261213));
  testing::TempDir probe_dir;
  const auto other_fs = other_file_system(probe_dir.path());
  Tally total;
  for (const KindCase& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    if (kind.kind == RunKind::kOtherFileSystem && !other_fs) {
      std::printf("kill rounds, %s: skipped, no other file system\n", kind.name);
      continue;
    }
    if (kind.kind == RunKind::kVault && !executor_testing::vault_available(probe_dir / "vault-probe")) continue;
    // The calls a whole run makes, so the kills spread over all of it.
    long whole = 0;
    {
      Round dry(kind, seed, other_fs.value_or(""));
      if (kind.kind == RunKind::kUndo) apply_for_undo(dry);
      whole = run_with_faults(dry, 0);
    }
    std::mt19937_64 rng(seed ^ static_cast<std::uint64_t>(kind.kind));
    Tally tally;
    for (long r = 0; r < rounds; ++r) {
      Round round(kind, seed + static_cast<std::uint64_t>(r), other_fs.value_or(""));
      if (kind.kind == RunKind::kUndo) apply_for_undo(round);
      const long kill_at = 1 + static_cast<long>(rng() % static_cast<std::uint64_t>(whole));
      SCOPED_TRACE("killed at call " + std::to_string(kill_at) + " of " + std::to_string(whole));
      tally += kill_round(round, kill_at);
    }
    std::printf("kill rounds, %s: %s\n", kind.name, tally.text().c_str());
    EXPECT_EQ(tally.lost, 0);
    EXPECT_EQ(tally.doubled, 0);
    EXPECT_EQ(tally.unrecorded, 0);
    EXPECT_EQ(tally.mode, 0);
    total += tally;
  }
  std::printf("kill rounds, all: %s\n", total.text().c_str());
  if (other_fs) std::filesystem::remove_all(*other_fs);
}

}  // namespace
}  // namespace ordanex
