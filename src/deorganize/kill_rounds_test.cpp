// Processes killed at random instants, inside a transfer as often as between
// two: apply (move, copy, moves to another file system, vault files),
// deorganize (its moves and the clean-up of the folders they emptied) and
// undo, some while a second process recovers the same sessions folder as a
// start-up does. After the recovery a start-up makes and an undo, the
// folders hold what they held before, file for file (path, content, mode)
// and folder for folder (path, mode), with no partial copy and no file
// twice; every file that had left its place was in a journal, and no
// journal entry names a destination holding a file its run did not place
// there (its undo would move or delete someone else's file).
//
// Some apply rounds put decoys in the way: a file with a source's very bytes
// already at its destination, or a source gone with another file at its
// destination. The run fails those files; the decoys must stand untouched
// after the undo.
//
// The instants come from a seeded generator: the kill falls on the Kth call
// into the file system, K drawn between 1 and the calls a whole run makes
// (for every other deorganize round, among the calls of its clean-up).
// ORDANEX_KILL_ROUNDS (rounds per kind of run, default 4) and
// ORDANEX_KILL_SEED change them; each kind of run prints its counts, which
// bench/kill_rounds adds up over hundreds of rounds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/event_sink.hpp"
#include "deorganize/killing_file_system.hpp"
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
using kill_testing::KillingFileSystem;

enum class RunKind { kMove, kCopy, kAcross, kOtherFileSystem, kVault, kDeorganize, kUndo };

struct KindCase {
  const char* name;
  RunKind kind;
  int files;
  bool decoys;     // every other round puts decoys in the way of its last two files
  bool recoverer;  // a second process recovers the sessions folder while the run goes on
};

// Vault files cost a key derivation each: fewer of them. The apply run with
// a second process recovering moves enough files, on a checkpoint clock a
// second ahead at every reading, for its journal to be saved whole several
// times and its pending log to start afresh after each.
const KindCase kKinds[] = {
    {"apply, move", RunKind::kMove, 12, true, false},
    {"apply, copy", RunKind::kCopy, 12, true, false},
    {"apply, move by copy and delete", RunKind::kAcross, 12, true, false},
    {"apply, move to another file system", RunKind::kOtherFileSystem, 12, true, false},
    {"apply, move into vault files", RunKind::kVault, 3, false, false},
    {"deorganize", RunKind::kDeorganize, 12, false, false},
    {"undo of moves by rename and by copy and delete", RunKind::kUndo, 12, false, false},
    {"apply, move, a second process recovering meanwhile", RunKind::kMove, 64, false, true},
    {"deorganize, a second process recovering meanwhile", RunKind::kDeorganize, 12, false, true},
};

// What stands in the way of one planned file before the run.
enum class Decoy {
  kNone,
  kSameBytesAtDestination,  // a file with the source's very bytes at its destination
  kSourceGone,              // the source deleted, another file at its destination
};

// Where the kill of a round fell, by the calls of an unkilled run of the
// same fixture.
struct Landing {
  long inside_moves = 0;
  long inside_clean_up = 0;
  long outside = 0;  // before the first move's intent, after the clean-up, or no kill at all

  Landing& operator+=(const Landing& o) {
    inside_moves += o.inside_moves;
    inside_clean_up += o.inside_clean_up;
    outside += o.outside;
    return *this;
  }
};

struct Tally {
  long rounds = 0;
  long at_risk = 0;         // files away from their place, or with a copy made, when the process died
  long lost = 0;            // original files not back, whole, after the undo
  long doubled = 0;         // files the tree holds after the undo that it did not hold before
  long partial = 0;         // hidden partial copies among them
  long unrecorded = 0;      // files away from their place (or copied) after recovery, in no journal
  long mode = 0;            // files back with another mode
  long wrong = 0;           // entries whose destination holds a file their run did not place there
  long decoys_touched = 0;  // decoys moved, removed, changed or with another mode after the undo
  long folders_missing = 0;
  long folder_mode = 0;  // folders back with another mode
  // Folders after the undo that were not there before: counted, not held
  // against the run (a folder made for a file just before the kill, ahead of
  // the intent that records it, stays behind empty).
  long stray_folders = 0;
  bool phases = false;  // a deorganize: where the kills fell
  Landing landing;
  bool recoverer = false;
  long second_recoveries = 0;  // journals the second process recovered while the run went on

  Tally& operator+=(const Tally& o) {
    rounds += o.rounds;
    at_risk += o.at_risk;
    lost += o.lost;
    doubled += o.doubled;
    partial += o.partial;
    unrecorded += o.unrecorded;
    mode += o.mode;
    wrong += o.wrong;
    decoys_touched += o.decoys_touched;
    folders_missing += o.folders_missing;
    folder_mode += o.folder_mode;
    stray_folders += o.stray_folders;
    phases = phases || o.phases;
    landing += o.landing;
    recoverer = recoverer || o.recoverer;
    second_recoveries += o.second_recoveries;
    return *this;
  }
  std::string text() const {
    std::ostringstream out;
    out << "rounds " << rounds << ", files at risk " << at_risk << ", lost " << lost << ", doubled " << doubled
        << " (partial " << partial << "), unrecorded " << unrecorded << ", mode changed " << mode << ", wrong entries "
        << wrong << ", decoys touched " << decoys_touched << ", folders missing " << folders_missing
        << ", folder modes changed " << folder_mode << ", folders left over " << stray_folders;
    if (phases) {
      out << ", kills inside the moves " << landing.inside_moves << ", inside the clean-up " << landing.inside_clean_up
          << ", outside " << landing.outside;
    }
    if (recoverer) out << ", recovered by the second process " << second_recoveries;
    return out.str();
  }
};

// The strict outcome: nothing lost, doubled, unrecorded or wrongly recorded,
// every decoy, file and folder as it was.
void expect_clean(const Tally& tally) {
  EXPECT_EQ(tally.lost, 0);
  EXPECT_EQ(tally.doubled, 0);
  EXPECT_EQ(tally.unrecorded, 0);
  EXPECT_EQ(tally.mode, 0);
  EXPECT_EQ(tally.wrong, 0);
  EXPECT_EQ(tally.decoys_touched, 0);
  EXPECT_EQ(tally.folders_missing, 0);
  EXPECT_EQ(tally.folder_mode, 0);
}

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

void write_file(const std::filesystem::path& path, const std::string& content, mode_t mode) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  ::chmod(path.c_str(), mode);
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A file's identity: what a rename keeps and a copy does not.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

// Every folder below `root` (not `root` itself), with its mode.
std::map<std::filesystem::path, mode_t> folders_below(const std::filesystem::path& root) {
  std::map<std::filesystem::path, mode_t> found;
  if (!std::filesystem::exists(root)) return found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_directory() && !entry.is_symlink()) found[entry.path()] = mode_of(entry.path());
  }
  return found;
}

struct OriginalFile {
  std::filesystem::path source;
  std::filesystem::path destination;
  std::string content;
  mode_t mode = 0;
  bool gone = false;  // deleted before the run (a kSourceGone decoy)
};

struct DecoyFile {
  std::filesystem::path path;
  std::string content;
  mode_t mode = 0;
  FileId id;
};

// The folders of a deorganize round besides those its files lie in, empty
// before the run, and the modes of all of them: none is the mode a folder
// made again without its record gets, so a removed folder whose record is
// lost shows after the undo, missing or with another mode.
struct FolderMode {
  const char* path;
  mode_t mode;
};
const char* const kEmptyFolders[] = {"a0/empty", "a1/deep/deeper", "a2/b1/inner"};
const FolderMode kFolderModes[] = {
    {"a0", 0750},          {"a1", 0705},       {"a2", 0751},      {"a0/b0", 0705},
    {"a0/b1", 0750},       {"a1/b0", 0755},    {"a1/b1", 0705},   {"a2/b0", 0750},
    {"a2/b1", 0705},       {"a0/empty", 0705}, {"a1/deep", 0750}, {"a1/deep/deeper", 0705},
    {"a2/b1/inner", 0751},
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
  std::vector<DecoyFile> decoys;
  std::map<std::filesystem::path, mode_t> folders;  // below `in` and `out` before the run
  std::string session_to_undo;                      // kUndo: the finished apply

  // `decoy[i]`, when given, stands in the way of file i.
  Round(const KindCase& k, std::uint64_t seed, const std::filesystem::path& other_fs,
        const std::vector<Decoy>& decoy = {})
      : kind(k) {
    in = dir / "in";
    sessions = dir / "sessions";
    out_base = k.kind == RunKind::kOtherFileSystem ? other_fs / ("round-" + std::to_string(seed)) : dir.path();
    out = k.kind == RunKind::kDeorganize ? in : out_base / "out";
    std::mt19937_64 rng(seed);
    const mode_t modes[] = {0644, 0600, 0640, 0755};
    for (int i = 0; i < k.files; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      const std::string folder = k.kind == RunKind::kDeorganize
                                     ? "a" + std::to_string(i % 3) + "/b" + std::to_string(i % 2) + "/"
                                     : "s" + std::to_string(i % 2) + "/";
      // Every file's content is its own, so a file tells where it came from.
      std::string content(64 + rng() % 3000, 'a' + static_cast<char>(i % 26));
      content += std::to_string(i) + ":" + std::to_string(rng());
      const std::filesystem::path source = dir.write("in/" + folder + name, content);
      const mode_t mode = modes[i % 4];
      ::chmod(source.c_str(), mode);
      const std::filesystem::path destination =
          k.kind == RunKind::kDeorganize ? in / name : out / ("group" + std::to_string(i % 3)) / name;
      files.push_back(OriginalFile{source, destination, content, mode});
    }
    if (k.kind == RunKind::kDeorganize) {
      for (const char* empty : kEmptyFolders) std::filesystem::create_directories(in / empty);
      for (const FolderMode& folder : kFolderModes) ::chmod((in / folder.path).c_str(), folder.mode);
    }
    for (std::size_t i = 0; i < decoy.size() && i < files.size(); ++i) place_decoy(files[i], decoy[i]);
    folders = folders_below(in);
    if (out != in) folders.merge(folders_below(out));
  }
  ~Round() {
    if (out_base != dir.path()) std::filesystem::remove_all(out_base);
  }

  void place_decoy(OriginalFile& file, Decoy decoy) {
    if (decoy == Decoy::kNone) return;
    std::string content = file.content;
    if (decoy == Decoy::kSourceGone) {
      std::filesystem::remove(file.source);
      file.gone = true;
      content = "another file in the way of " + file.source.filename().string();
    }
    write_file(file.destination, content, 0604);
    decoys.push_back(DecoyFile{file.destination, content, 0604, *identity(file.destination)});
  }

  const OriginalFile* file_from(const std::string& source) const {
    for (const OriginalFile& f : files) {
      if (f.source.string() == source) return &f;
    }
    return nullptr;
  }
  bool is_decoy(const FileId& id) const {
    for (const DecoyFile& d : decoys) {
      if (d.id == id) return true;
    }
    return false;
  }
  // A file of the run at its destination (a decoy there is not one).
  bool at_destination(const OriginalFile& f) const {
    if (f.destination == f.source) return false;
    auto id = identity(f.destination);
    return id && !is_decoy(*id);
  }

  OrganizationPlan plan() const {
    std::vector<PlanItem> items;
    for (const OriginalFile& f : files) {
      items.push_back(plan_item(f.source, f.destination, f.content.size(), kind.kind == RunKind::kVault));
    }
    return plan_of(items, {in.string()});
  }
};

// The decoys of round `r` of a kind that has them: none in even rounds; in
// odd ones the last two files, one of each, the one last in the plan
// alternating (the intent a run leaves last is the one recovery settles).
std::vector<Decoy> decoys_of_round(const KindCase& kind, long r) {
  if (!kind.decoys || r % 2 == 0 || kind.files < 2) return {};
  std::vector<Decoy> decoys(static_cast<std::size_t>(kind.files), Decoy::kNone);
  const bool same_last = r % 4 == 1;
  decoys[decoys.size() - 1] = same_last ? Decoy::kSameBytesAtDestination : Decoy::kSourceGone;
  decoys[decoys.size() - 2] = same_last ? Decoy::kSourceGone : Decoy::kSameBytesAtDestination;
  return decoys;
}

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
  fs.fail_matching(
      FsOp::kCopyFileRange, [](const std::filesystem::path&) { return true; }, EXDEV);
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
  JournalCheckpoint::SteadyNow now;
  if (round.kind.recoverer) {
    // A second ahead at every reading: each update is a tick, so the journal
    // is saved whole each time it doubled and the log starts afresh.
    now = [t = std::chrono::steady_clock::time_point()]() mutable { return t += std::chrono::seconds(1); };
  }
  JournalCheckpoint checkpoint(round.sessions, fs, now);
  ExecutionContext context;
  context.fs = &fs;
  if (kind == RunKind::kVault) context.vault_password = test_password();
  keep_journal_with(context, checkpoint);
  const FileOperation operation = kind == RunKind::kCopy ? FileOperation::kCopy : FileOperation::kMove;
  auto outcome = execute_plan(round.plan(), plain_settings(operation), context);
  (void)checkpoint.finish(outcome.journal);
}

// Runs the round's operation with its faults through `killing`'s count.
long run_with_faults(const Round& round, long kill_at, std::vector<std::filesystem::path>* trace = nullptr) {
  FaultyFileSystem faulty;
  if (round.kind.kind == RunKind::kAcross || round.kind.kind == RunKind::kUndo) add_cross_device_faults(faulty, round);
  if (round.kind.kind == RunKind::kOtherFileSystem) faulty.limit_transfer_size(512);
  KillingFileSystem killing(faulty, kill_at, trace);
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

// The parts of a deorganize, as call numbers of an unkilled run: its moves
// start with the first intent (the open of the pending log), its clean-up
// with the first call on a subfolder after them, and what follows the
// clean-up with the first call on the sessions folder or a file in it
// other than the pending log (the final save) after the last call on a
// subfolder.
struct RunPhases {
  long moves_from = 0;
  long clean_up_from = 0;
  long after_from = 0;

  Landing landing(long kill_at, bool killed) const {
    Landing landed;
    if (!killed || kill_at < moves_from || kill_at >= after_from) {
      landed.outside = 1;
    } else if (kill_at < clean_up_from) {
      landed.inside_moves = 1;
    } else {
      landed.inside_clean_up = 1;
    }
    return landed;
  }
};

RunPhases deorganize_phases(const Round& dry, const std::vector<std::filesystem::path>& trace) {
  const long calls = static_cast<long>(trace.size());
  auto is_subfolder = [&](const std::filesystem::path& path) { return dry.folders.contains(path); };
  auto is_pending_log = [&](const std::filesystem::path& path) {
    return path.parent_path() == dry.sessions && path.filename().string().ends_with(kPendingJournalExtension);
  };
  RunPhases phases{calls + 1, calls + 1, calls + 1};
  long last_subfolder = 0;
  for (long k = 1; k <= calls; ++k) {
    const std::filesystem::path& path = trace[static_cast<std::size_t>(k - 1)];
    if (phases.moves_from > calls && is_pending_log(path)) phases.moves_from = k;
    if (phases.moves_from <= calls && is_subfolder(path)) {
      if (phases.clean_up_from > calls) phases.clean_up_from = k;
      last_subfolder = k;
    }
  }
  for (long k = last_subfolder + 1; last_subfolder > 0 && k <= calls; ++k) {
    const std::filesystem::path& path = trace[static_cast<std::size_t>(k - 1)];
    if ((path == dry.sessions || path.parent_path() == dry.sessions) && !is_pending_log(path)) {
      phases.after_from = k;
      break;
    }
  }
  return phases;
}

// Whether an entry's undo would only move or delete the file its run
// placed: nothing stands at its destination, or the file there came from
// the entry's source (its bytes, and no decoy).
bool places_its_own_file(const Round& round, const JournalEntry& entry) {
  const std::filesystem::path destination(entry.destination_path);
  auto id = identity(destination);
  if (!id) return true;
  if (round.is_decoy(*id)) return false;
  const OriginalFile* origin = round.file_from(entry.source_path);
  if (origin == nullptr) return false;
  if (entry.encrypted) return true;  // a vault file's bytes cannot be compared here
  return read_all(destination) == origin->content;
}

long wrong_entries(const Round& round) {
  long wrong = 0;
  for (const SessionJournal& journal : journals(round.sessions)) {
    for (const JournalEntry& entry : journal.entries) {
      if (places_its_own_file(round, entry)) continue;
      ++wrong;
      ADD_FAILURE() << "wrong entry: " << EnumNames<TransferKind>::kNames[static_cast<std::size_t>(entry.kind)] << " "
                    << entry.source_path << " -> " << entry.destination_path;
    }
  }
  return wrong;
}

// The second process: recovers the sessions folder again and again, as a
// start-up or a new run's checkpoint does, until told to stop.
struct SecondRecoverer {
  std::atomic<int> stop{0};
  std::atomic<long> recovered{0};
};

// One round: the run killed at call `kill_at`, then start-up recovery and an
// undo of every session left to undo; gives what it found. With `phases`,
// also where the kill fell.
Tally kill_round(Round& round, long kill_at, const RunPhases* phases = nullptr) {
  Tally tally;
  tally.rounds = 1;
  const std::filesystem::path probe = round.dir / "killed";
  SecondRecoverer* second = nullptr;
  pid_t recoverer = -1;
  if (round.kind.recoverer) {
    void* shared = ::mmap(nullptr, sizeof(SecondRecoverer), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(shared, MAP_FAILED);
    if (shared != MAP_FAILED) second = new (shared) SecondRecoverer;
  }
  if (second != nullptr) {
    recoverer = ::fork();
    if (recoverer == 0) {
      while (second->stop.load() == 0)
        second->recovered += static_cast<long>(recover_interrupted_journals(round.sessions));
      ::_exit(0);
    }
  }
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
  if (second != nullptr) {
    second->stop = 1;
    int recoverer_status = 0;
    if (recoverer > 0) {
      EXPECT_EQ(::waitpid(recoverer, &recoverer_status, 0), recoverer);
    }
    tally.recoverer = true;
    tally.second_recoveries = second->recovered.load();
    second->~SecondRecoverer();
    ::munmap(second, sizeof(SecondRecoverer));
  }
  if (phases != nullptr) {
    tally.phases = true;
    tally.landing = phases->landing(kill_at, killed);
  }

  // At risk: away from its place, or with a copy made, when the process died.
  for (const OriginalFile& f : round.files) {
    if (!f.gone && (!std::filesystem::exists(f.source) || round.at_destination(f))) ++tally.at_risk;
  }

  recover_interrupted_journals(round.sessions);  // as start-up does
  if (round.kind.kind != RunKind::kUndo) {
    std::set<std::string> recorded;
    for (const SessionJournal& journal : journals(round.sessions)) {
      for (const JournalEntry& entry : journal.entries) recorded.insert(entry.source_path);
    }
    for (const OriginalFile& f : round.files) {
      const bool away = !f.gone && (!std::filesystem::exists(f.source) || round.at_destination(f));
      if (away && !recorded.contains(f.source.string())) ++tally.unrecorded;
    }
  }
  tally.wrong = wrong_entries(round);

  RecordingEventSink events;
  for (const SessionMeta& meta : list_session_metas(round.sessions)) {
    if (!meta.reverted) (void)undo_worker(round.sessions, meta.id, test_password(), events);
  }

  auto left = files_below(round.in);
  if (round.out != round.in) left.merge(files_below(round.out));
  for (const OriginalFile& f : round.files) {
    if (f.gone) continue;
    auto found = left.find(f.source);
    if (found == left.end() || found->second != f.content) {
      ++tally.lost;
      continue;
    }
    if (mode_of(f.source) != f.mode) ++tally.mode;
    left.erase(found);
  }
  for (const DecoyFile& d : round.decoys) {
    auto found = left.find(d.path);
    const bool untouched =
        found != left.end() && found->second == d.content && mode_of(d.path) == d.mode && identity(d.path) == d.id;
    if (found != left.end()) left.erase(found);
    if (untouched) continue;
    ++tally.decoys_touched;
    ADD_FAILURE() << "decoy moved, removed or changed: " << d.path;
  }
  for (const auto& [path, content] : left) {
    ++tally.doubled;
    if (is_partial_copy_name(path.filename().string())) ++tally.partial;
    ADD_FAILURE() << "left after the undo: " << path;
  }

  auto folders = folders_below(round.in);
  if (round.out != round.in) folders.merge(folders_below(round.out));
  for (const auto& [path, mode] : round.folders) {
    auto found = folders.find(path);
    if (found == folders.end()) {
      ++tally.folders_missing;
      ADD_FAILURE() << "folder missing after the undo: " << path;
      continue;
    }
    if (found->second != mode) {
      ++tally.folder_mode;
      ADD_FAILURE() << "folder back with mode " << std::oct << found->second << " instead of " << mode << ": " << path;
    }
    folders.erase(found);
  }
  tally.stray_folders = static_cast<long>(folders.size());
  return tally;
}

// Another file system than the temporary folder's, when the machine has one.
std::optional<std::filesystem::path> other_file_system(const std::filesystem::path& here) {
  struct stat a {
  }, b{};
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
    // The calls a whole run makes, so the kills spread over all of it, and
    // for a deorganize where its moves and its clean-up lie among them.
    long whole = 0;
    std::optional<RunPhases> phases;
    {
      Round dry(kind, seed, other_fs.value_or(""));
      if (kind.kind == RunKind::kUndo) apply_for_undo(dry);
      std::vector<std::filesystem::path> trace;
      whole = run_with_faults(dry, 0, &trace);
      if (kind.kind == RunKind::kDeorganize) phases = deorganize_phases(dry, trace);
    }
    // A run with a second process recovering draws other instants than the
    // same run alone.
    std::mt19937_64 rng(seed ^ static_cast<std::uint64_t>(kind.kind) ^ (kind.recoverer ? 0x5eedU : 0U));
    Tally tally;
    for (long r = 0; r < rounds; ++r) {
      Round round(kind, seed + static_cast<std::uint64_t>(r), other_fs.value_or(""), decoys_of_round(kind, r));
      if (kind.kind == RunKind::kUndo) apply_for_undo(round);
      const std::uint64_t draw = rng();
      long kill_at = 1 + static_cast<long>(draw % static_cast<std::uint64_t>(whole));
      // Every other deorganize round is killed in its clean-up, a short part
      // of the run that a draw over all of it would seldom reach.
      if (phases && r % 2 == 1 && phases->after_from > phases->clean_up_from) {
        kill_at = phases->clean_up_from +
                  static_cast<long>(draw % static_cast<std::uint64_t>(phases->after_from - phases->clean_up_from));
      }
      SCOPED_TRACE("round " + std::to_string(r) + ", killed at call " + std::to_string(kill_at) + " of " +
                   std::to_string(whole));
      tally += kill_round(round, kill_at, phases ? &*phases : nullptr);
    }
    std::printf("kill rounds, %s: %s\n", kind.name, tally.text().c_str());
    expect_clean(tally);
    total += tally;
  }
  std::printf("kill rounds, all: %s\n", total.text().c_str());
  if (other_fs) std::filesystem::remove_all(*other_fs);
}

// A run that reaches its end with every file failing (its destination taken
// by a file with the very bytes of its source, or its source gone with
// another file at its destination) moved nothing: recovery must not turn
// the intent it left last into an entry, whose undo would then remove or
// move the file in the way.
struct FailingCase {
  const char* name;
  RunKind kind;
  Decoy last;  // in the way of the last file; the others alternate
};
const FailingCase kFailingCases[] = {
    {"move, the last file's bytes already at its destination", RunKind::kMove, Decoy::kSameBytesAtDestination},
    {"move, the last file's source gone and another file at its destination", RunKind::kMove, Decoy::kSourceGone},
    {"copy, the last file's bytes already at its destination", RunKind::kCopy, Decoy::kSameBytesAtDestination},
    {"copy, the last file's source gone and another file at its destination", RunKind::kCopy, Decoy::kSourceGone},
};

TEST(KillRounds, ARunWhoseEveryFileFailedLeavesNoEntryForAFileItDidNotPlace) {
  const auto seed = static_cast<std::uint64_t>(env_number("ORDANEX_KILL_SEED", 20261213));
  Tally total;
  for (const FailingCase& c : kFailingCases) {
    SCOPED_TRACE(c.name);
    const KindCase kind{c.name, c.kind, 3, true, false};
    std::vector<Decoy> decoys(3);
    const Decoy other = c.last == Decoy::kSourceGone ? Decoy::kSameBytesAtDestination : Decoy::kSourceGone;
    for (std::size_t i = 0; i < decoys.size(); ++i) decoys[i] = (decoys.size() - 1 - i) % 2 == 0 ? c.last : other;
    Round round(kind, seed, "", decoys);
    const Tally tally = kill_round(round, 0);  // never killed: the run ends
    std::printf("kill rounds, unkilled, every file failing, %s: %s\n", c.name, tally.text().c_str());
    expect_clean(tally);
    total += tally;
  }
  std::printf("kill rounds, unkilled, every file failing, all: %s\n", total.text().c_str());
}

}  // namespace
}  // namespace ordanex
