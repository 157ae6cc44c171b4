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
// Other kinds of run meet what users and their programs do meanwhile:
//  - an undo of an overwrite: the files the apply set aside get their names
//    back, each the very file it was (content, mode, inode);
//  - an apply whose files another process moves to their destinations just
//    before the run's own renames: those files stay there, in no journal;
//  - an apply into new nested folders, some sources gone before the run,
//    verified after its transfers: no folder it made stays behind;
//  - a deorganize whose files an editor saves anew (a new inode) after the
//    scan: the new version goes back to its place;
//  - an undo that puts files back by copy (moves back by copy and delete,
//    vault files opened), killed after a copy took its source's name and
//    before the file it copies left the destination, the copy then edited
//    in place (the same inode) by a program of the user's before the start
//    that recovers: after the undo the edited version stands at the source
//    and the file it was copied from, untouched, at the destination (the
//    undo fails that entry, its source taken); an edit gone is an edit
//    lost. A vault file is opened only by its undo, which is refused while
//    the source is taken: the user moves the edited version aside and
//    undoes again, and the sealed file comes back beside it;
//  - an undo of vault files killed anywhere, between two entries or inside
//    one, then undone again, as the user does, while its session is not
//    marked reverted (three undos at most): every file comes back, and the
//    last undo counts every entry restored and none failed;
//  - an undo that takes its files home from where a later session moved
//    them on (a deorganize whose own undo could not bring them back), within
//    one file system and across two: each file comes home once, and the
//    place it lay at holds no copy of it;
//  - an undo that takes its files home from another file system, where a
//    later run carried them (a copy, then the file deleted: a new inode)
//    and whose own undo could not bring them back: each file comes home
//    once, none is left on the other file system, and no entry is marked
//    back while its file is not home whole;
//  - the same from a disk that numbers its files anew at each mount,
//    plugged in again before the undo and between the kill and the start
//    that recovers: every inode number there changed each time.
// Folders left after the undo that were not there before are faults too.
//
// The instants come from a seeded generator: the kill falls on the Kth call
// into the file system, K drawn between 1 and the calls a whole run makes
// (for every other deorganize round, among the calls of its clean-up). For
// the kinds above an unkilled run of each very round first tells its
// calls, and every other round is killed at the instant the kind is about:
// between a file's return and its backup's, between a folder's making and
// its file's transfer, right after a saved file's move, between a copy
// back's taking its name and the destination's removal, between the
// announcement of a file's return from where it lies and the removal of
// that place.
// ORDANEX_KILL_ROUNDS (rounds per kind of run, default 4; half as many for
// the undos of vault files) and ORDANEX_KILL_SEED change them, and
// ORDANEX_KILL_KINDS, when set, runs only the kinds whose name holds it;
// each kind of run prints its counts, which bench/kill_rounds adds up over
// hundreds of rounds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include <string_view>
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
using kill_testing::TracedCall;

// kUndoVault is the undo of an apply into vault files (kVault).
enum class RunKind { kMove, kCopy, kAcross, kOtherFileSystem, kVault, kDeorganize, kUndo, kUndoVault };

bool is_undo(RunKind kind) { return kind == RunKind::kUndo || kind == RunKind::kUndoVault; }
bool seals(RunKind kind) { return kind == RunKind::kVault || kind == RunKind::kUndoVault; }

// What else happens to a run besides its kill.
enum class Twist {
  kNone,
  // kUndo: a file of its own stood at each destination, which the apply
  // (policy overwrite) set aside as "{name}.replaced-{time}"; the undo is
  // the run killed.
  kOverwriteUndone,
  // kMove: another process moves every other file to its destination just
  // before the run's rename of it, which then fails.
  kMovedByAnother,
  // kMove: each file into new nested folders of its own, some sharing
  // parents; every fourth source deleted before the run; verified after
  // the transfers.
  kNewFolders,
  // kDeorganize: after the scan and before the first move, an editor saves
  // every third file anew (a new file renamed over it).
  kSavedAgain,
  // kUndo, kUndoVault: when the undo died after a file it put back by copy
  // took the source's name and before the file it copies left the
  // destination, a program of the user's edits that copy in place (the same
  // inode, other bytes, a newer modification time) before the start that
  // recovers.
  kCopyBackEdited,
  // kUndoVault: after the recovery, the session is undone again (unkilled)
  // while it is not marked reverted, three undos at most; the last undo's
  // report counts every entry restored and none failed. The kill is drawn
  // over the whole undo, never aimed.
  kUndoneUntilReverted,
  // kUndo: after the apply, a deorganize of `out` moves every file on to
  // out/{name}; the user puts a file of their own at each destination, that
  // deorganize's undo fails every file and ends reverted, and the user's
  // files go again. The undo, the run killed, takes each file home from
  // where it lies.
  kMovedOnAndReverted,
  // kUndo: after the apply, a later apply carries every file on to out2 on
  // another file system (a copy there, then the file here deleted: a new
  // inode); the user puts a file of their own at each destination, that
  // apply's undo fails every file and ends reverted, and the user's files
  // go again. The undo, the run killed, takes each file home from the other
  // file system.
  kCarriedElsewhereAndReverted,
  // kUndo: as kCarriedElsewhereAndReverted, onto a disk that numbers its
  // files anew at each mount (a folder the seam makes such a disk of its
  // own): it is plugged in again before the undo, and again between the
  // kill and the start that recovers, so every file there has another
  // inode number each time.
  kCarriedToARenumberingDisk,
};

// Whether the undo of the round takes its files home from where a later
// session left them.
bool takes_home(Twist twist) {
  return twist == Twist::kMovedOnAndReverted || twist == Twist::kCarriedElsewhereAndReverted ||
         twist == Twist::kCarriedToARenumberingDisk;
}

struct KindCase {
  const char* name;
  RunKind kind;
  int files;
  bool decoys;     // every other round puts decoys in the way of its last two files
  bool recoverer;  // a second process recovers the sessions folder while the run goes on
  Twist twist = Twist::kNone;
  int rounds_divisor = 1;  // runs the rounds asked for divided by this, rounded up
  bool out_elsewhere = false;  // `out` on another file system than `in`, as for kOtherFileSystem
};

// Vault files cost a key derivation each: fewer of them. A round of an undo
// of vault files costs more than a dozen (two applies, its unkilled run's
// and its own, every undo's check of the password, the files opened): it
// runs half the rounds, one aimed and one drawn in the four of a default
// run (the kind undone until reverted draws both). The apply run with a
// second process recovering moves enough files, on a checkpoint clock a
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
    {"undo of an overwrite", RunKind::kUndo, 12, false, false, Twist::kOverwriteUndone},
    {"apply, files moved to their destinations by another process", RunKind::kMove, 12, false, false,
     Twist::kMovedByAnother},
    {"apply, kills between a folder's making and the transfer", RunKind::kMove, 12, false, false, Twist::kNewFolders},
    {"deorganize, files replaced during the run", RunKind::kDeorganize, 12, false, false, Twist::kSavedAgain},
    {"undo of moves by copy and delete, a copy back edited before the restart", RunKind::kUndo, 12, false, false,
     Twist::kCopyBackEdited},
    {"undo of vault files, a file opened back edited before the restart", RunKind::kUndoVault, 2, false, false,
     Twist::kCopyBackEdited, 2},
    {"undo of vault files, undone again until reverted", RunKind::kUndoVault, 3, false, false,
     Twist::kUndoneUntilReverted, 2},
    {"undo from where a later session moved the files on", RunKind::kUndo, 12, false, false,
     Twist::kMovedOnAndReverted},
    {"undo from where a later session moved the files on, across two file systems", RunKind::kUndo, 12, false, false,
     Twist::kMovedOnAndReverted, 1, true},
    {"undo from where a later session carried the files to another file system", RunKind::kUndo, 12, false, false,
     Twist::kCarriedElsewhereAndReverted},
    {"undo from a disk that numbers its files anew, plugged in again before the restart", RunKind::kUndo, 12, false,
     false, Twist::kCarriedToARenumberingDisk},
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

// The kills of a kind that fell at the instant it is about; printed only
// for that kind.
struct KillsAt {
  bool counted = false;
  long kills = 0;

  KillsAt& operator+=(const KillsAt& o) {
    counted = counted || o.counted;
    kills += o.kills;
    return *this;
  }
  void print(std::ostream& out, const char* what) const {
    if (counted) out << ", " << what << " " << kills;
  }
};

struct Tally {
  long rounds = 0;
  long at_risk = 0;         // files away from their place, or with a copy made, when the process died
  // Rounds whose kill fell inside the run's transfers: some of its files
  // away (or copied) and some not yet, or, for an undo, not yet back.
  long inside_run = 0;
  long lost = 0;            // original files not back, whole, after the undo
  long doubled = 0;         // files the tree holds after the undo that it did not hold before
  long partial = 0;         // hidden partial copies among them
  long unrecorded = 0;      // files away from their place (or copied) after recovery, in no journal
  long mode = 0;            // files back with another mode
  long wrong = 0;           // entries whose destination holds a file their run did not place there
  long decoys_touched = 0;  // decoys moved, removed, changed or with another mode after the undo
  long folders_missing = 0;
  long folder_mode = 0;  // folders back with another mode
  // Folders after the undo that were not there before (but those holding a
  // file another process moved, or the file an edited copy back was made
  // from): a folder is logged before it is made, so none stays behind.
  long stray_folders = 0;
  // Copies back edited in place whose edited version is nowhere after the
  // recovery and the undo.
  long edits_lost = 0;
  // Rounds undone again until reverted whose undos did not end, within
  // three, with the session reverted and a report of every entry restored
  // and none failed (an undo refused counts too).
  bool undone_again = false;
  long miscounted = 0;
  bool phases = false;  // a deorganize: where the kills fell
  Landing landing;
  bool recoverer = false;
  long second_recoveries = 0;  // journals the second process recovered while the run went on
  // An undo of an overwrite: kills that left a file back at its source, the
  // file it replaced still under its backup's name and the destination free.
  KillsAt between_return_and_backup;
  // An apply whose files another process moved: kills after the run's
  // failed rename of such a file and before its failure line was written.
  // They leave what a kill after a rename of the run's own leaves (the
  // intent last, the file at its destination and gone from its source), so
  // recovery rightly records the file: neither a wrong entry nor a lost file.
  KillsAt before_failure_line;
  // An apply into new folders: kills on a call on a folder the run makes, or
  // on the call right after one.
  KillsAt at_new_folder;
  // A deorganize with files saved anew: kills after the rename of such a
  // file and before the next line in the pending log, so its intent is the
  // last line recovery settles.
  KillsAt after_saved_move;
  // An undo whose copy back was edited: kills after a copy back took the
  // source's name and before the destination's removal.
  KillsAt between_copy_back_and_removal;
  // An undo from where a later session moved the files on: kills after a
  // return's announcement and before the removal of where the file lay.
  KillsAt taking_home;
  // Entries of the undone session marked back at their source after the
  // recovery while their file is not there whole, or still stands where a
  // later session left it.
  long marked_back_elsewhere = 0;

  Tally& operator+=(const Tally& o) {
    rounds += o.rounds;
    at_risk += o.at_risk;
    inside_run += o.inside_run;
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
    edits_lost += o.edits_lost;
    undone_again = undone_again || o.undone_again;
    miscounted += o.miscounted;
    phases = phases || o.phases;
    landing += o.landing;
    recoverer = recoverer || o.recoverer;
    second_recoveries += o.second_recoveries;
    between_return_and_backup += o.between_return_and_backup;
    before_failure_line += o.before_failure_line;
    at_new_folder += o.at_new_folder;
    after_saved_move += o.after_saved_move;
    between_copy_back_and_removal += o.between_copy_back_and_removal;
    taking_home += o.taking_home;
    marked_back_elsewhere += o.marked_back_elsewhere;
    return *this;
  }
  std::string text() const {
    std::ostringstream out;
    out << "rounds " << rounds << ", kills inside the run " << inside_run << ", files at risk " << at_risk << ", lost " << lost << ", doubled " << doubled
        << " (partial " << partial << "), unrecorded " << unrecorded << ", mode changed " << mode << ", wrong entries "
        << wrong << ", decoys touched " << decoys_touched << ", folders missing " << folders_missing
        << ", folder modes changed " << folder_mode << ", folders left over " << stray_folders << ", edits lost "
        << edits_lost << ", marked back while elsewhere " << marked_back_elsewhere;
    if (undone_again) out << ", miscounted " << miscounted;
    if (phases) {
      out << ", kills inside the moves " << landing.inside_moves << ", inside the clean-up " << landing.inside_clean_up
          << ", outside " << landing.outside;
    }
    if (recoverer) out << ", recovered by the second process " << second_recoveries;
    between_return_and_backup.print(out, "kills between a file's return and its backup's");
    before_failure_line.print(out, "kills between a failed rename and its record");
    at_new_folder.print(out, "kills at a new folder");
    after_saved_move.print(out, "kills right after a saved file's move");
    between_copy_back_and_removal.print(out, "kills between the copy back and the destination's removal");
    taking_home.print(out, "kills between a return's announcement and the removal of where the file lay");
    return out.str();
  }
};

// The strict outcome: nothing lost, doubled, unrecorded or wrongly recorded,
// no edit lost, every decoy, file and folder as it was, and no folder left
// over.
void expect_clean(const Tally& tally) {
  EXPECT_EQ(tally.lost, 0);
  EXPECT_EQ(tally.edits_lost, 0);
  EXPECT_EQ(tally.miscounted, 0);
  EXPECT_EQ(tally.doubled, 0);
  EXPECT_EQ(tally.unrecorded, 0);
  EXPECT_EQ(tally.mode, 0);
  EXPECT_EQ(tally.wrong, 0);
  EXPECT_EQ(tally.decoys_touched, 0);
  EXPECT_EQ(tally.folders_missing, 0);
  EXPECT_EQ(tally.folder_mode, 0);
  EXPECT_EQ(tally.stray_folders, 0);
  EXPECT_EQ(tally.marked_back_elsewhere, 0);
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

// Every folder below `in`, and `out` (when it is another) with every folder
// below it: a run makes `out` too when it is missing.
std::map<std::filesystem::path, mode_t> folders_of(const std::filesystem::path& in, const std::filesystem::path& out) {
  auto found = folders_below(in);
  if (out == in) return found;
  found.merge(folders_below(out));
  if (std::filesystem::is_directory(out)) found[out] = mode_of(out);
  return found;
}

// A file as it stood before the undo, to stand untouched after it.
struct DecoyFile {
  std::filesystem::path path;
  std::string content;
  mode_t mode = 0;
  FileId id;
};

struct OriginalFile {
  std::filesystem::path source;
  std::filesystem::path destination;
  std::string content;  // as it is to be found after the undo
  mode_t mode = 0;
  bool gone = false;              // deleted before the run (a kSourceGone decoy, or kNewFolders)
  bool moved_by_another = false;  // kMovedByAnother: another process moved it to its destination
  bool saved_again = false;       // kSavedAgain: an editor saved it anew during the run
  // kCopyBackEdited: the content an edit in place gave the undo's copy back
  // at the source, to be found there after the undo, and the file the copy
  // was made from, which is to stay at the destination as it was.
  std::optional<std::string> edited;
  std::optional<DecoyFile> copied_from;
  // Where the user moved the edited version so that an undo refused for it
  // could open the vault file back.
  std::optional<std::filesystem::path> set_aside;
};

// Where the processes beside a run leave word of what they did (the run is
// a child process): one empty file per file, named by its index.
constexpr const char* kMovedByAnotherWord = "moved-by-another";
constexpr const char* kSavedAgainWord = "saved-again";
// What an editor's save adds to a file.
constexpr const char* kSavedAgainText = " saved again";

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
  // kCarriedElsewhereAndReverted: the folder on the other file system the
  // later session carries the files to (below it, out2); removed at the end.
  // kCarriedToARenumberingDisk: the round's own "stick" folder, which the
  // seam makes such a disk.
  std::filesystem::path carried;
  std::filesystem::path in;
  std::filesystem::path out;
  std::filesystem::path sessions;
  std::vector<OriginalFile> files;
  std::vector<DecoyFile> decoys;
  std::map<std::filesystem::path, mode_t> folders;  // below `in`, and `out` with those below it, before the run
  std::string session_to_undo;                      // kUndo: the finished apply

  // `decoy[i]`, when given, stands in the way of file i.
  Round(const KindCase& k, std::uint64_t seed, const std::filesystem::path& other_fs,
        const std::vector<Decoy>& decoy = {})
      : kind(k) {
    in = dir / "in";
    sessions = dir / "sessions";
    // Named after this round's own folder: an unkilled run of the same
    // seed may stand beside it.
    out_base = k.kind == RunKind::kOtherFileSystem || k.out_elsewhere ? other_fs / dir.path().filename() : dir.path();
    out = k.kind == RunKind::kDeorganize ? in : out_base / "out";
    if (k.twist == Twist::kCarriedElsewhereAndReverted) {
      carried = other_fs / (dir.path().filename().string() + "-carried");
    }
    if (k.twist == Twist::kCarriedToARenumberingDisk) carried = dir / "stick";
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
      files.push_back(OriginalFile{source, destination_of(i, name), content, mode});
    }
    if (k.kind == RunKind::kDeorganize) {
      for (const char* empty : kEmptyFolders) std::filesystem::create_directories(in / empty);
      for (const FolderMode& folder : kFolderModes) ::chmod((in / folder.path).c_str(), folder.mode);
    }
    for (std::size_t i = 0; i < decoy.size() && i < files.size(); ++i) place_decoy(files[i], decoy[i]);
    if (k.twist == Twist::kOverwriteUndone) {
      for (std::size_t i = 0; i < files.size(); ++i) place_replaced(files[i], i, rng());
    }
    if (k.twist == Twist::kNewFolders) {
      // Their folders are made, then the file fails before any intent.
      for (std::size_t i = 0; i < files.size(); i += 4) {
        std::filesystem::remove(files[i].source);
        files[i].gone = true;
      }
    }
    folders = folders_of(in, out);
  }
  ~Round() {
    if (out_base != dir.path()) std::filesystem::remove_all(out_base);
    if (!carried.empty()) std::filesystem::remove_all(carried);
  }

  std::filesystem::path destination_of(int i, const std::string& name) const {
    if (kind.kind == RunKind::kDeorganize) return in / name;
    const std::filesystem::path group = out / ("group" + std::to_string(i % 3));
    if (kind.twist == Twist::kNewFolders) return group / ("sub" + std::to_string(i)) / name;
    return group / name;
  }

  // The file of its own at `file`'s destination that the apply replaces:
  // content and mode unlike the source's, and kept apart like a decoy, which
  // must stand untouched after the undo.
  void place_replaced(const OriginalFile& file, std::size_t i, std::uint64_t salt) {
    const mode_t modes[] = {0604, 0664, 0606, 0744};
    const std::string content =
        "the file at " + file.destination.filename().string() + " before the run, " + std::to_string(salt);
    write_file(file.destination, content, modes[i % 4]);
    decoys.push_back(DecoyFile{file.destination, content, modes[i % 4], *identity(file.destination)});
  }

  std::filesystem::path word(const char* what, std::size_t i) const { return dir / what / std::to_string(i); }

  // Takes in the word the processes beside the run left: which files
  // another process moved, which ones an editor saved anew. Once per round,
  // after the run.
  void take_word() {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (std::filesystem::exists(word(kMovedByAnotherWord, i))) files[i].moved_by_another = true;
      if (!std::filesystem::exists(word(kSavedAgainWord, i))) continue;
      files[i].saved_again = true;
      files[i].content += kSavedAgainText;
    }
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
  // The file a journal entry moved: from its source, or, for a later
  // session's entry, from where the round's run put it.
  const OriginalFile* file_moved_by(const JournalEntry& entry) const {
    if (const OriginalFile* f = file_from(entry.source_path)) return f;
    for (const OriginalFile& f : files) {
      if (f.destination.string() == entry.source_path) return &f;
    }
    return nullptr;
  }
  // Where the later session of a round whose undo takes its files home put
  // file `f`: a kMovedOnAndReverted round's deorganize, a
  // kCarriedElsewhereAndReverted round's apply to the other file system.
  std::filesystem::path moved_on_to(const OriginalFile& f) const {
    if (!carried.empty()) return carried / "out2" / f.destination.filename();
    return out / f.destination.filename();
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
      items.push_back(plan_item(f.source, f.destination, f.content.size(), seals(kind.kind)));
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

bool is_backup_name(const std::filesystem::path& path) {
  return path.filename().string().find(".replaced-") != std::string::npos;
}

// The faults that make every move of the round go by copy and delete; for
// an undo round, only those of the odd-numbered files, both ways, so the
// undo moves some files back by rename and some by copy and delete. An
// overwrite's backup only ever changes name within its folder: its renames
// (setting the file aside, giving it its name back) are never refused.
void add_cross_device_faults(FaultyFileSystem& fs, const Round& round) {
  const std::filesystem::path in = round.in;
  const std::filesystem::path out = round.out;
  const bool odd_only = round.kind.kind == RunKind::kUndo;
  fs.add_rule(FaultRule{.op = FsOp::kRename, .error = EXDEV, .times = -1, .matches = [=](const FsCall& call) {
                          const std::string name = call.path.filename().string();
                          if (is_partial_copy_name(name) || name.size() < 2) return false;
                          if (is_backup_name(call.path) || is_backup_name(call.second_path)) return false;
                          if (odd_only && (name[1] - '0') % 2 == 0) return false;
                          const std::filesystem::path top = call.path.parent_path().parent_path();
                          return top == in || (odd_only && top == out);
                        }});
  fs.fail_matching(
      FsOp::kCopyFileRange, [](const std::filesystem::path&) { return true; }, EXDEV);
  // Copies go in pieces, so most kills fall inside one.
  fs.limit_transfer_size(512);
}

// The other process of a kMovedByAnother round: just before the run's
// rename of every other file, it moves that file to its destination itself
// (straight on the real file system, so the run's count does not see it)
// and leaves word of it. The run's rename then finds no source.
void add_moves_by_another(FaultyFileSystem& fs, const Round& round) {
  for (std::size_t i = 1; i < round.files.size(); i += 2) {
    const std::filesystem::path source = round.files[i].source;
    const std::filesystem::path destination = round.files[i].destination;
    const std::filesystem::path word = round.word(kMovedByAnotherWord, i);
    fs.add_rule(
        FaultRule{.op = FsOp::kRename,
                  .matches = [=](const FsCall& call) { return call.path == source && call.second_path == destination; },
                  .before =
                      [=](const FsCall&) {
                        if (::rename(source.c_str(), destination.c_str()) == 0) write_file(word, "", 0644);
                      }});
  }
}

// The editor of a kSavedAgain round: when the run first lists the sessions
// folder (its checkpoint, made after the scan, recovers), every third file
// is saved anew as editors do (a new file beside it, with the old mode,
// renamed over it: another inode), and word of it is left.
void add_saves_by_an_editor(FaultyFileSystem& fs, const Round& round) {
  std::vector<std::pair<std::filesystem::path, OriginalFile>> saves;
  for (std::size_t i = 0; i < round.files.size(); i += 3) {
    saves.emplace_back(round.word(kSavedAgainWord, i), round.files[i]);
  }
  const std::filesystem::path sessions = round.sessions;
  fs.add_rule(FaultRule{.op = FsOp::kListDir,
                        .matches = [=](const FsCall& call) { return call.path == sessions; },
                        .before =
                            [=](const FsCall&) {
                              for (const auto& [word, file] : saves) {
                                const std::filesystem::path saving =
                                    file.source.parent_path() / ("." + file.source.filename().string() + ".saving");
                                write_file(saving, file.content + kSavedAgainText, file.mode);
                                if (::rename(saving.c_str(), file.source.c_str()) == 0) write_file(word, "", 0644);
                              }
                            }});
}

// A kCarriedToARenumberingDisk round's disk, plugged in `mounts` times
// since the later session carried the files onto it, through `fs`. Its
// numbers in the first mount are the real disk's, which the checks compare
// the recorded ones with; later mounts move them far away.
void as_its_disk(FaultyFileSystem& fs, const Round& round, int mounts) {
  if (round.kind.twist != Twist::kCarriedToARenumberingDisk) return;
  fs.number_anew_under(round.carried, FaultyFileSystem::Numbering::kShiftedPerMount);
  for (int i = 0; i < mounts; ++i) fs.replug();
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
  if (is_undo(kind)) {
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
  AppSettings settings = plain_settings(operation);
  // Kills land in the verification too.
  settings.verify_after_execute = round.kind.twist == Twist::kNewFolders;
  auto outcome = execute_plan(round.plan(), settings, context);
  (void)checkpoint.finish(outcome.journal);
}

// Runs the round's operation with its faults through `killing`'s count.
long run_with_faults(const Round& round, long kill_at, std::vector<TracedCall>* trace = nullptr) {
  FaultyFileSystem faulty;
  if (round.kind.kind == RunKind::kAcross || round.kind.kind == RunKind::kUndo) add_cross_device_faults(faulty, round);
  if (round.kind.kind == RunKind::kOtherFileSystem) faulty.limit_transfer_size(512);
  if (round.kind.twist == Twist::kMovedByAnother) add_moves_by_another(faulty, round);
  if (round.kind.twist == Twist::kSavedAgain) add_saves_by_an_editor(faulty, round);
  as_its_disk(faulty, round, 1);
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

// The later session of a kMovedOnAndReverted round: a deorganize of `out`
// moves every file on; the user puts a file at each destination, so that
// session's undo fails every file and ends reverted; the user's files go
// again.
// A kCarriedElsewhereAndReverted round's later session is an apply that
// carries every file to the other file system instead.
void move_on_and_revert(const Round& round) {
  RecordingEventSink events;
  std::string later_id;
  FaultyFileSystem disk;
  as_its_disk(disk, round, 0);
  if (round.carried.empty()) {
    std::atomic<bool> cancel{false};
    auto later = run_deorganize({round.out}, round.sessions, cancel, events);
    ASSERT_TRUE(later) << format_app_error(later.error());
    ASSERT_EQ(later->journal.entries.size(), round.files.size());
    later_id = later->journal.meta.id;
  } else {
    std::vector<PlanItem> items;
    for (const OriginalFile& f : round.files) {
      items.push_back(plan_item(f.destination, round.moved_on_to(f), f.content.size()));
    }
    JournalCheckpoint checkpoint(round.sessions, disk);
    ExecutionContext context;
    context.fs = &disk;
    keep_journal_with(context, checkpoint);
    auto later = execute_plan(plan_of(items, {round.out.string()}), plain_settings(FileOperation::kMove), context);
    ASSERT_TRUE(checkpoint.finish(later.journal).has_value());
    ASSERT_EQ(later.journal.entries.size(), round.files.size());
    for (const JournalEntry& entry : later.journal.entries) {
      EXPECT_EQ(entry.kind, TransferKind::kCopyDelete) << entry.destination_path;
    }
    later_id = later.journal.meta.id;
  }
  for (const OriginalFile& f : round.files) write_file(f.destination, "a file of the user's in the way", 0644);
  auto undone = undo_worker(round.sessions, later_id, std::nullopt, events, disk);
  ASSERT_TRUE(undone) << format_app_error(undone.error());
  EXPECT_EQ(undone->failed, round.files.size());
  auto journal = load_session_journal(round.sessions, later_id);
  ASSERT_TRUE(journal && journal->meta.reverted);
  for (const OriginalFile& f : round.files) {
    std::filesystem::remove(f.destination);
    ASSERT_TRUE(identity(round.moved_on_to(f))) << round.moved_on_to(f);
  }
}

// Prepares an undo round: the apply it undoes, run to its end. Over the
// files in the way of a kOverwriteUndone round it sets each aside by a
// rename, with no move by copy, so every entry is an overwrite with its
// backup; a kUndoVault round seals every file into a vault file.
void apply_for_undo(Round& round) {
  const bool overwrite = round.kind.twist == Twist::kOverwriteUndone;
  const bool sealed = seals(round.kind.kind);
  FaultyFileSystem faulty;
  if (!overwrite && !sealed) add_cross_device_faults(faulty, round);
  JournalCheckpoint checkpoint(round.sessions, faulty);
  ExecutionContext context;
  context.fs = &faulty;
  if (sealed) context.vault_password = test_password();
  const ConflictPolicy policy = overwrite ? ConflictPolicy::kOverwrite : ConflictPolicy::kRename;
  auto outcome = execute_plan(round.plan(), plain_settings(FileOperation::kMove, policy), context);
  ASSERT_TRUE(checkpoint.finish(outcome.journal).has_value());
  round.session_to_undo = outcome.journal.meta.id;
  if (takes_home(round.kind.twist)) move_on_and_revert(round);
  if (!overwrite) return;
  ASSERT_EQ(outcome.journal.entries.size(), round.files.size());
  for (const JournalEntry& entry : outcome.journal.entries) {
    EXPECT_EQ(entry.kind, TransferKind::kOverwrite) << entry.destination_path;
    EXPECT_TRUE(entry.backup_path && is_backup_name(*entry.backup_path)) << entry.destination_path;
  }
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

bool is_pending_log(const Round& round, const std::filesystem::path& path) {
  return path.parent_path() == round.sessions && path.filename().string().ends_with(kPendingJournalExtension);
}

RunPhases deorganize_phases(const Round& dry, const std::vector<TracedCall>& trace) {
  const long calls = static_cast<long>(trace.size());
  auto is_subfolder = [&](const std::filesystem::path& path) { return dry.folders.contains(path); };
  RunPhases phases{calls + 1, calls + 1, calls + 1};
  long last_subfolder = 0;
  for (long k = 1; k <= calls; ++k) {
    const std::filesystem::path& path = trace[static_cast<std::size_t>(k - 1)].path;
    if (phases.moves_from > calls && is_pending_log(dry, path)) phases.moves_from = k;
    if (phases.moves_from <= calls && is_subfolder(path)) {
      if (phases.clean_up_from > calls) phases.clean_up_from = k;
      last_subfolder = k;
    }
  }
  for (long k = last_subfolder + 1; last_subfolder > 0 && k <= calls; ++k) {
    const std::filesystem::path& path = trace[static_cast<std::size_t>(k - 1)].path;
    if ((path == dry.sessions || path.parent_path() == dry.sessions) && !is_pending_log(dry, path)) {
      phases.after_from = k;
      break;
    }
  }
  return phases;
}

// A round's kill, and what an unkilled run of the very same round tells of
// where it falls.
struct Aim {
  long kill_at = 0;                 // 0: never killed
  long calls = 0;                   // the calls of the whole unkilled run
  std::optional<RunPhases> phases;  // a deorganize: where its moves and its clean-up lie
  // The file another process moved whose failed rename the kill follows
  // before the run's failure line is on disk: recovery takes it for the
  // run's own move, as it must for a rename of the run's killed there.
  std::optional<std::size_t> before_failure_line;
  bool at_new_folder = false;     // on a call on a folder the run makes, or on the call right after one
  bool after_saved_move = false;  // after the rename of a file saved anew, before the next line in the log
  // After a file put back by copy took its source's name, before the
  // destination's removal.
  bool after_copy_back = false;
  // After a return from where a later session moved a file on was
  // announced, before the removal of that place.
  bool taking_home = false;
  bool aimed = false;  // at the instant the kind is about rather than drawn over the run
};

// The calls of an undo that give an overwrite's backup its name back.
std::vector<long> backup_returns(const std::vector<TracedCall>& trace) {
  std::vector<long> found;
  for (std::size_t k = 0; k < trace.size(); ++k) {
    if (trace[k].op == FsOp::kRename && is_backup_name(trace[k].path)) found.push_back(static_cast<long>(k) + 1);
  }
  return found;
}

// The calls on a folder the run made (those there after it that were not
// there before it), and the call right after each.
std::vector<long> calls_at_new_folders(const Round& dry, const std::vector<TracedCall>& trace) {
  std::set<std::filesystem::path> made;
  for (const auto& [folder, mode] : folders_of(dry.in, dry.out)) {
    if (!dry.folders.contains(folder)) made.insert(folder);
  }
  std::set<long> found;
  for (std::size_t k = 0; k < trace.size(); ++k) {
    if (!made.contains(trace[k].path)) continue;
    found.insert(static_cast<long>(k) + 1);
    if (k + 1 < trace.size()) found.insert(static_cast<long>(k) + 2);
  }
  return {found.begin(), found.end()};
}

// The calls after the rename of a file an editor saved anew, up to and
// including the next write into the pending log (the kill falls just
// before it).
std::vector<long> calls_after_saved_moves(const Round& dry, const std::vector<TracedCall>& trace) {
  std::vector<long> found;
  for (const OriginalFile& f : dry.files) {
    if (!f.saved_again) continue;
    std::size_t k = 0;
    while (k < trace.size() && !(trace[k].op == FsOp::kRename && trace[k].path == f.source)) ++k;
    for (std::size_t next = k + 1; next < trace.size(); ++next) {
      found.push_back(static_cast<long>(next) + 1);
      if (trace[next].op == FsOp::kWrite && is_pending_log(dry, trace[next].file)) break;
    }
  }
  return found;
}

// The calls after a file an undo put back by copy took the source's name
// (the rename, or link, of the hidden file it wrote; a move back by rename
// carries the destination itself), up to and including the removal of the
// file it copies at the destination (the kill falls just before it).
std::vector<long> calls_after_copies_back(const Round& dry, const std::vector<TracedCall>& trace) {
  std::vector<long> found;
  for (const OriginalFile& f : dry.files) {
    auto names_source = [&](const TracedCall& call) {
      return (call.op == FsOp::kRename || call.op == FsOp::kLink) && call.second_path == f.source &&
             call.path != f.destination;
    };
    std::size_t k = 0;
    while (k < trace.size() && !names_source(trace[k])) ++k;
    for (std::size_t next = k + 1; next < trace.size(); ++next) {
      found.push_back(static_cast<long>(next) + 1);
      if (trace[next].op == FsOp::kUnlink && trace[next].path == f.destination) break;
    }
  }
  return found;
}

// The calls of an undo from the one after the write that announces a
// file's return from where a later session moved it on to the removal of
// that place (or, for a return by rename, the call right after it).
std::vector<long> calls_taking_home(const Round& dry, const std::vector<TracedCall>& trace) {
  std::vector<long> found;
  for (const OriginalFile& f : dry.files) {
    const std::filesystem::path from = dry.moved_on_to(f);
    std::size_t k = 0;
    while (k < trace.size() &&
           !((trace[k].op == FsOp::kRename || trace[k].op == FsOp::kLink) && trace[k].second_path == f.source)) {
      ++k;
    }
    if (k == trace.size()) continue;
    std::size_t announced = k;
    while (announced > 0 && !(trace[announced].op == FsOp::kWrite && is_pending_log(dry, trace[announced].file))) {
      --announced;
    }
    for (std::size_t next = announced + 1; next < trace.size(); ++next) {
      found.push_back(static_cast<long>(next) + 1);
      if (trace[next].op == FsOp::kRename && trace[next].path == from) {
        found.push_back(static_cast<long>(next) + 2);
        break;
      }
      if (trace[next].op == FsOp::kUnlink && trace[next].path == from) break;
    }
  }
  return found;
}

// Whether `call` is the write that puts a failure line ("!") in the
// pending log, maybe after a line held until then.
bool writes_failure_line(const Round& dry, const TracedCall& call) {
  if (call.op != FsOp::kWrite || !is_pending_log(dry, call.file)) return false;
  return call.written == "!\n" || call.written.ends_with("\n!\n");
}

// The file another process moved whose failed rename a kill at `kill_at`
// follows, before the run's write of its failure line (that write included:
// the kill falls just before its call).
std::optional<std::size_t> failure_not_yet_recorded(const Round& dry, const std::vector<TracedCall>& trace,
                                                    long kill_at) {
  for (std::size_t i = 0; i < dry.files.size(); ++i) {
    const OriginalFile& f = dry.files[i];
    if (!f.moved_by_another) continue;
    for (std::size_t k = 0; k < trace.size(); ++k) {
      if (trace[k].op != FsOp::kRename || trace[k].path != f.source || trace[k].second_path != f.destination) continue;
      std::size_t w = k + 1;
      while (w < trace.size() && !writes_failure_line(dry, trace[w])) ++w;
      // Call k + 1 is the rename; kills before calls k + 2 to w + 1 follow it.
      const long renamed = static_cast<long>(k) + 1;
      if (w < trace.size() && kill_at > renamed && kill_at <= static_cast<long>(w) + 1) return i;
      break;
    }
  }
  return std::nullopt;
}

// The kill of round `r` of a kind with a twist, from an unkilled run of a
// round made from the same seed (the same files, so the same calls): every
// other round at the instants its twist is about, the others drawn over the
// whole run.
Aim aim_by_dry_run(const KindCase& kind, std::uint64_t seed, long r, std::uint64_t draw,
                   const std::filesystem::path& other_fs) {
  Round dry(kind, seed, other_fs, decoys_of_round(kind, r));
  if (is_undo(kind.kind)) apply_for_undo(dry);
  std::vector<TracedCall> trace;
  Aim aim;
  aim.calls = run_with_faults(dry, 0, &trace);
  dry.take_word();
  // The unkilled run met its twist, else the rounds would prove nothing.
  for (std::size_t i = 0; i < dry.files.size(); ++i) {
    if (kind.twist == Twist::kMovedByAnother) {
      EXPECT_EQ(dry.files[i].moved_by_another, i % 2 == 1) << i;
    }
    if (kind.twist == Twist::kSavedAgain) {
      EXPECT_EQ(dry.files[i].saved_again, i % 3 == 0) << i;
    }
  }
  aim.kill_at = 1 + static_cast<long>(draw % static_cast<std::uint64_t>(aim.calls));
  std::vector<long> instants;
  switch (kind.twist) {
    case Twist::kOverwriteUndone: instants = backup_returns(trace); break;
    case Twist::kNewFolders: instants = calls_at_new_folders(dry, trace); break;
    case Twist::kSavedAgain:
      aim.phases = deorganize_phases(dry, trace);
      instants = calls_after_saved_moves(dry, trace);
      break;
    case Twist::kCopyBackEdited:
      instants = calls_after_copies_back(dry, trace);
      EXPECT_FALSE(instants.empty()) << "the unkilled undo put no file back by copy";
      break;
    case Twist::kUndoneUntilReverted: {
      // Not aimed: the calls inside an entry only tell where the kill fell.
      const std::vector<long> inside = calls_after_copies_back(dry, trace);
      EXPECT_FALSE(inside.empty()) << "the unkilled undo opened no vault file back";
      aim.after_copy_back = std::find(inside.begin(), inside.end(), aim.kill_at) != inside.end();
      break;
    }
    case Twist::kMovedOnAndReverted:
    case Twist::kCarriedElsewhereAndReverted:
    case Twist::kCarriedToARenumberingDisk:
      instants = calls_taking_home(dry, trace);
      EXPECT_FALSE(instants.empty()) << "the unkilled undo took no file home from where it lay";
      break;
    case Twist::kMovedByAnother:
    case Twist::kNone: break;
  }
  if (r % 2 == 1 && !instants.empty()) {
    aim.kill_at = instants[draw % instants.size()];
    aim.aimed = true;
  }
  const bool at_instant = std::find(instants.begin(), instants.end(), aim.kill_at) != instants.end();
  aim.at_new_folder = kind.twist == Twist::kNewFolders && at_instant;
  aim.after_saved_move = kind.twist == Twist::kSavedAgain && at_instant;
  aim.taking_home = takes_home(kind.twist) && at_instant;
  if (kind.twist == Twist::kMovedByAnother) aim.before_failure_line = failure_not_yet_recorded(dry, trace, aim.kill_at);
  return aim;
}

// Whether the file `origin` of an undo round is back at its source while
// the entry's destination holds the file the apply replaced: an undo cut
// short after its move back gave the replaced file its name back, and the
// entry's next undo refuses ("A file already exists at the original
// location").
bool went_home_past_its_replaced(const Round& round, const OriginalFile* origin, const FileId& at_destination) {
  if (round.kind.kind != RunKind::kUndo || origin == nullptr || !round.is_decoy(at_destination)) return false;
  return identity(origin->source) && read_all(origin->source) == origin->content;
}

// Whether an entry's undo would only move or delete the file its run
// placed: nothing stands at its destination, or the file there came from
// the entry's source (its bytes, and no decoy). A file another process
// moved is never the run's, wherever it stands, but for the one whose
// failure line the kill forestalled (`excused`).
bool places_its_own_file(const Round& round, const JournalEntry& entry, std::optional<std::size_t> excused) {
  const std::filesystem::path destination(entry.destination_path);
  const OriginalFile* origin = round.file_moved_by(entry);
  if (origin != nullptr && origin->moved_by_another) {
    return excused && &round.files[*excused] == origin;
  }
  auto id = identity(destination);
  if (!id) return true;
  if (round.is_decoy(*id)) return went_home_past_its_replaced(round, origin, *id);
  // The file it knows is the one standing there, also when the run died
  // between the move and the line that records it.
  if (entry.destination_inode && *entry.destination_inode != id->inode) return false;
  // And when it was made, where the file system keeps that.
  if (entry.destination_born_ns) {
    auto found = real_file_system().lstat_born(destination);
    if (!found || found->born_ns != entry.destination_born_ns) return false;
  }
  if (origin == nullptr) return false;
  if (entry.encrypted) return true;  // a vault file's bytes cannot be compared here
  return read_all(destination) == origin->content;
}

long wrong_entries(const Round& round, std::optional<std::size_t> excused) {
  long wrong = 0;
  for (const SessionJournal& journal : journals(round.sessions)) {
    for (const JournalEntry& entry : journal.entries) {
      if (places_its_own_file(round, entry, excused)) continue;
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

// Whether an undo of an overwrite died between two steps of one entry: its
// file back at the source, the destination free, and the file the apply
// replaced still under its backup's name.
bool died_between_return_and_backup(const Round& round) {
  for (std::size_t i = 0; i < round.files.size() && i < round.decoys.size(); ++i) {
    const OriginalFile& f = round.files[i];
    if (identity(f.destination) || !identity(f.source) || read_all(f.source) != f.content) continue;
    for (const auto& entry : std::filesystem::directory_iterator(f.destination.parent_path())) {
      if (identity(entry.path()) == round.decoys[i].id) return true;
    }
  }
  return false;
}

// How a program of the user's edits a restored file in place (the same
// inode): an append changes its size and modification time, a rewrite of
// as many other bytes only its time.
enum class Edit { kAppend, kRewriteSameSize };
constexpr std::string_view kEditedText = "edited after the restore ";

// Opens the file at `path`, which holds `content`, for writing and edits it
// as `edit` says; gives what it then holds.
std::string edit_in_place(const std::filesystem::path& path, const std::string& content, Edit edit) {
  const bool append = edit == Edit::kAppend;
  const std::string edited =
      append ? content + std::string(kEditedText) : std::string(kEditedText) + content.substr(kEditedText.size());
  const std::string written = append ? std::string(kEditedText) : edited;
  const int fd = ::open(path.c_str(), O_WRONLY | (append ? O_APPEND : O_TRUNC));
  EXPECT_GE(fd, 0) << path;
  if (fd < 0) return content;
  EXPECT_EQ(::write(fd, written.data(), written.size()), static_cast<ssize_t>(written.size())) << path;
  ::close(fd);
  return edited;
}

// Whether the undo died between a copy back's taking the source's name and
// the removal of the file it copies: both stand, the copy whole, each its
// own inode. If so the copy is edited in place, and its file is to keep
// both versions after the undo.
bool edit_a_copy_back(Round& round, Edit edit) {
  bool found = false;
  for (OriginalFile& f : round.files) {
    struct stat before {};
    const auto away = identity(f.destination);
    if (::lstat(f.source.c_str(), &before) != 0 || !away || FileId{before.st_dev, before.st_ino} == *away) continue;
    if (read_all(f.source) != f.content) continue;
    f.copied_from = DecoyFile{f.destination, read_all(f.destination), mode_of(f.destination), *away};
    f.edited = edit_in_place(f.source, f.content, edit);
    // Recovery can tell the edit only by what it changed: the round proves
    // nothing unless the inode stayed and the time moved.
    struct stat after {};
    const bool as_meant =
        ::lstat(f.source.c_str(), &after) == 0 && after.st_ino == before.st_ino &&
        (after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
    if (!as_meant) ADD_FAILURE() << "the edit of " << f.source << " changed its inode or kept its time";
    found = true;
  }
  return found;
}

// For a file whose copy back was edited: takes out of `left` the edited
// version at the source and the file the copy was made from at the
// destination, as both are to stand there. When the edited version is not
// at the source it gives false, having counted the edit lost when it is
// nowhere: the file is then to be back as any other.
bool both_versions_stand(const OriginalFile& f, std::map<std::filesystem::path, std::string>& left, Tally& tally) {
  auto at_source = left.find(f.source);
  if (at_source == left.end() || at_source->second != *f.edited) {
    const bool anywhere =
        std::any_of(left.begin(), left.end(), [&](const auto& file) { return file.second == *f.edited; });
    if (!anywhere) ++tally.edits_lost;
    ADD_FAILURE() << (anywhere ? "edited version away from its source: " : "edit lost: ") << f.source;
    return false;
  }
  if (mode_of(f.source) != f.mode) ++tally.mode;
  left.erase(at_source);
  const DecoyFile& kept = *f.copied_from;
  auto there = left.find(kept.path);
  const bool untouched = there != left.end() && there->second == kept.content && mode_of(kept.path) == kept.mode &&
                         identity(kept.path) == kept.id;
  if (there != left.end()) left.erase(there);
  if (!untouched) {
    ++tally.lost;
    ADD_FAILURE() << "the file the edited copy was made from left its place or changed: " << kept.path;
  }
  return true;
}

// Whether the undo of a vault file waits for the user: refused while an
// edited copy back takes its source.
bool waits_for_an_edited_version(const Round& round, const AppError& refusal) {
  return round.kind.twist == Twist::kCopyBackEdited &&
         format_app_error(refusal).starts_with("Invalid input: A file already exists at the original location: ");
}

// What the user then does: each edited version standing at its source goes
// to a free name beside it.
void set_edited_versions_aside(Round& round) {
  for (OriginalFile& f : round.files) {
    if (!f.edited || read_all(f.source) != *f.edited) continue;
    f.set_aside = f.source.string() + ".edited";
    std::filesystem::rename(f.source, *f.set_aside);
  }
}

// Where file i of the round is to stand after the undo: at its source; a
// file another process moved, at its destination (it is not the run's);
// the one whose failure line the kill forestalled, at either.
std::vector<std::filesystem::path> places_after_undo(const Round& round, std::size_t i, const Aim& aim) {
  const OriginalFile& f = round.files[i];
  if (aim.before_failure_line == i) return {f.source, f.destination};
  if (f.moved_by_another) return {f.destination};
  return {f.source};
}

// The folders after the undo that were not there before, but those that
// hold a file another process moved or the file an edited copy back was
// made from (and their parents up to `out`).
long folders_left_over(const Round& round, const std::map<std::filesystem::path, mode_t>& left) {
  std::set<std::filesystem::path> holding;
  for (const OriginalFile& f : round.files) {
    const bool stays_at_destination = f.moved_by_another || f.copied_from;
    if (!stays_at_destination || !identity(f.destination)) continue;
    for (auto folder = f.destination.parent_path(); folder != round.out.parent_path() && folder != folder.parent_path();
         folder = folder.parent_path()) {
      holding.insert(folder);
    }
  }
  long stray = 0;
  for (const auto& [path, mode] : left) {
    if (holding.contains(path)) continue;
    ++stray;
    ADD_FAILURE() << "folder left over after the undo: " << path;
  }
  return stray;
}

bool is_reverted(const Round& round) {
  auto journal = load_session_journal(round.sessions, round.session_to_undo);
  return journal && journal->meta.reverted;
}

// Undoes the round's session, unkilled, while it is not marked reverted,
// three times at most, as a user does after an undo cut short; gives
// whether the last undo counted every entry restored and none failed, with
// the session reverted by then. A killed undo that had marked it reverted
// left no report to check.
bool undone_until_reverted(const Round& round, EventSink& events) {
  constexpr int kMostUndos = 3;
  auto journal = load_session_journal(round.sessions, round.session_to_undo);
  EXPECT_TRUE(journal) << format_app_error(journal.error());
  if (!journal) return false;
  const std::uint64_t entries = journal->entries.size();
  std::optional<UndoReport> last;
  for (int undos = 0; undos < kMostUndos && !is_reverted(round); ++undos) {
    auto report = undo_worker(round.sessions, round.session_to_undo, test_password(), events);
    if (!report) {
      ADD_FAILURE() << "undo refused after the kill: " << format_app_error(report.error());
      return false;
    }
    last = std::move(*report);
  }
  if (!is_reverted(round)) {
    ADD_FAILURE() << "not reverted after " << kMostUndos << " undos";
    return false;
  }
  if (last && (last->restored != entries || last->failed != 0)) {
    ADD_FAILURE() << "last undo miscounted: restored " << last->restored << " of " << entries << ", failed "
                  << last->failed << (last->failures.empty() ? "" : ", first: " + last->failures.front().message);
    return false;
  }
  return true;
}

// One round: the run killed as `aim` says, then start-up recovery and an
// undo of every session left to undo; gives what it found, and where the
// kill fell.
Tally kill_round(Round& round, const Aim& aim) {
  const long kill_at = aim.kill_at;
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
  round.take_word();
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
  if (aim.phases) {
    tally.phases = true;
    tally.landing = aim.phases->landing(kill_at, killed);
  }
  const Twist twist = round.kind.twist;
  if (twist == Twist::kOverwriteUndone) {
    const bool between = died_between_return_and_backup(round);
    tally.between_return_and_backup = KillsAt{true, between ? 1 : 0};
    if (aim.aimed && !between) {
      ADD_FAILURE() << "the kill aimed between a file's return and its backup's fell elsewhere";
    }
  }
  tally.before_failure_line = KillsAt{twist == Twist::kMovedByAnother, aim.before_failure_line ? 1 : 0};
  tally.at_new_folder = KillsAt{twist == Twist::kNewFolders, aim.at_new_folder ? 1 : 0};
  tally.after_saved_move = KillsAt{twist == Twist::kSavedAgain, aim.after_saved_move ? 1 : 0};
  tally.taking_home = KillsAt{takes_home(twist), aim.taking_home ? 1 : 0};
  if (twist == Twist::kCopyBackEdited) {
    // The kill's instant picks the edit, so the aimed rounds meet both.
    const Edit edit = kill_at % 2 == 0 ? Edit::kAppend : Edit::kRewriteSameSize;
    const bool between = edit_a_copy_back(round, edit);
    tally.between_copy_back_and_removal = KillsAt{true, between ? 1 : 0};
    if (aim.aimed && !between) {
      ADD_FAILURE() << "the kill aimed between a copy back and the destination's removal fell elsewhere";
    }
  }

  // At risk: away from its place, or with a copy made, when the process
  // died (a file another process moved is not the run's).
  long run_files = 0;
  for (const OriginalFile& f : round.files) {
    if (f.gone || f.moved_by_another) continue;
    ++run_files;
    if (!std::filesystem::exists(f.source) || round.at_destination(f)) ++tally.at_risk;
  }
  tally.inside_run = tally.at_risk > 0 && tally.at_risk < run_files ? 1 : 0;

  // The start after the kill; a round's renumbering disk was plugged in again.
  FaultyFileSystem restarted;
  as_its_disk(restarted, round, 2);
  recover_interrupted_journals(round.sessions, restarted);  // as start-up does
  if (!is_undo(round.kind.kind)) {
    std::set<std::string> recorded;
    for (const SessionJournal& journal : journals(round.sessions)) {
      for (const JournalEntry& entry : journal.entries) recorded.insert(entry.source_path);
    }
    for (const OriginalFile& f : round.files) {
      const bool away =
          !f.gone && !f.moved_by_another && (!std::filesystem::exists(f.source) || round.at_destination(f));
      if (!away || recorded.contains(f.source.string())) continue;
      ++tally.unrecorded;
      ADD_FAILURE() << "away from its place and in no journal: " << f.source;
    }
  }
  tally.wrong = wrong_entries(round, aim.before_failure_line);
  if (takes_home(twist)) {
    if (auto undone = load_session_journal(round.sessions, round.session_to_undo)) {
      for (const JournalEntry& entry : undone->entries) {
        const OriginalFile* f = round.file_from(entry.source_path);
        if (entry.undone != UndoneState::kRestored || f == nullptr) continue;
        if (identity(f->source) && read_all(f->source) == f->content && !identity(round.moved_on_to(*f))) continue;
        ++tally.marked_back_elsewhere;
        ADD_FAILURE() << "marked back while elsewhere: " << f->source;
      }
    }
  }

  RecordingEventSink events;
  if (twist == Twist::kUndoneUntilReverted) {
    tally.between_copy_back_and_removal = KillsAt{true, aim.after_copy_back ? 1 : 0};
    tally.undone_again = true;
    tally.miscounted = undone_until_reverted(round, events) ? 0 : 1;
  } else {
    for (const SessionMeta& meta : list_session_metas(round.sessions)) {
      if (meta.reverted) continue;
      auto undone = undo_worker(round.sessions, meta.id, test_password(), events, restarted);
      if (undone || !waits_for_an_edited_version(round, undone.error())) continue;
      set_edited_versions_aside(round);
      auto again = undo_worker(round.sessions, meta.id, test_password(), events, restarted);
      EXPECT_TRUE(again) << format_app_error(again.error());
    }
  }

  auto left = files_below(round.in);
  if (round.out != round.in) left.merge(files_below(round.out));
  if (!round.carried.empty()) left.merge(files_below(round.carried));
  for (std::size_t i = 0; i < round.files.size(); ++i) {
    const OriginalFile& f = round.files[i];
    if (f.gone) continue;
    if (f.set_aside) {
      auto aside = left.find(*f.set_aside);
      if (aside == left.end() || aside->second != *f.edited) {
        ++tally.edits_lost;
        ADD_FAILURE() << "edit lost: " << *f.set_aside;
      } else {
        left.erase(aside);
      }
    } else if (f.edited && both_versions_stand(f, left, tally)) {
      continue;
    }
    auto found = left.end();
    for (const std::filesystem::path& place : places_after_undo(round, i, aim)) {
      auto there = left.find(place);
      if (there != left.end() && there->second == f.content) found = there;
    }
    if (found == left.end()) {
      ++tally.lost;
      ADD_FAILURE() << "not back whole: " << f.source;
      continue;
    }
    if (mode_of(found->first) != f.mode) ++tally.mode;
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

  auto folders = folders_of(round.in, round.out);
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
  tally.stray_folders = folders_left_over(round, folders);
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
  const char* only = std::getenv("ORDANEX_KILL_KINDS");
  for (const KindCase& kind : kKinds) {
    if (only != nullptr && std::string_view(kind.name).find(only) == std::string_view::npos) continue;
    SCOPED_TRACE(kind.name);
    if ((kind.kind == RunKind::kOtherFileSystem || kind.out_elsewhere ||
         kind.twist == Twist::kCarriedElsewhereAndReverted) &&
        !other_fs) {
      std::printf("kill rounds, %s: skipped, no other file system\n", kind.name);
      continue;
    }
    if (seals(kind.kind) && !executor_testing::vault_available(probe_dir / "vault-probe")) continue;
    // The calls a whole run makes, so the kills spread over all of it, and
    // for a deorganize where its moves and its clean-up lie among them. A
    // kind with a twist looks at each round's own run instead.
    long whole = 0;
    std::optional<RunPhases> phases;
    if (kind.twist == Twist::kNone) {
      Round dry(kind, seed, other_fs.value_or(""));
      if (is_undo(kind.kind)) apply_for_undo(dry);
      std::vector<TracedCall> trace;
      whole = run_with_faults(dry, 0, &trace);
      if (kind.kind == RunKind::kDeorganize) phases = deorganize_phases(dry, trace);
    }
    // A run with a second process recovering, or with a twist, draws other
    // instants than the same run alone.
    std::mt19937_64 rng(seed ^ static_cast<std::uint64_t>(kind.kind) ^ (kind.recoverer ? 0x5eedU : 0U) ^
                        (static_cast<std::uint64_t>(kind.twist) << 16));
    Tally tally;
    for (long r = 0; r < (rounds + kind.rounds_divisor - 1) / kind.rounds_divisor; ++r) {
      const std::uint64_t round_seed = seed + static_cast<std::uint64_t>(r);
      Round round(kind, round_seed, other_fs.value_or(""), decoys_of_round(kind, r));
      if (is_undo(kind.kind)) apply_for_undo(round);
      const std::uint64_t draw = rng();
      Aim aim{1 + static_cast<long>(draw % static_cast<std::uint64_t>(std::max(whole, 1L))), whole, phases};
      // Every other deorganize round is killed in its clean-up, a short part
      // of the run that a draw over all of it would seldom reach.
      if (phases && r % 2 == 1 && phases->after_from > phases->clean_up_from) {
        aim.kill_at = phases->clean_up_from +
                      static_cast<long>(draw % static_cast<std::uint64_t>(phases->after_from - phases->clean_up_from));
      }
      if (kind.twist != Twist::kNone) aim = aim_by_dry_run(kind, round_seed, r, draw, other_fs.value_or(""));
      SCOPED_TRACE("round " + std::to_string(r) + ", killed at call " + std::to_string(aim.kill_at) + " of " +
                   std::to_string(aim.calls));
      tally += kill_round(round, aim);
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
    const Tally tally = kill_round(round, Aim{});  // never killed: the run ends
    std::printf("kill rounds, unkilled, every file failing, %s: %s\n", c.name, tally.text().c_str());
    expect_clean(tally);
    total += tally;
  }
  std::printf("kill rounds, unkilled, every file failing, all: %s\n", total.text().c_str());
}

}  // namespace
}  // namespace ordanex
