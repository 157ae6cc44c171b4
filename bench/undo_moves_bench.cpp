// Undoing a session of many moves, alone in the history and with a later
// session beside it, against the bare renames that put the same files back.
//
//   ordanex-undo-moves-bench WORK FILES ROUNDS
//
// Two trees in WORK, a/ and b/, each of FILES files of 64 bytes in 100
// folders, planned into 20 folders below Organized/ made beforehand (so
// the runs make no folder and the undo removes none). Each round, in a
// fresh sessions folder WORK/sessions, with setup untimed, two applies as
// their worker runs them (execute_plan moving every file by rename, the
// journal kept through a JournalCheckpoint), then the reference: a loop of
// renameat2(RENAME_NOREPLACE) putting a/'s files back, newest entry first as
// the undo goes (moved forward again untimed), then the undo_worker of a/'s
// session (timed), then the undo of b/'s (untimed):
//  - alone: b/ is applied first, so a/'s session is the newest;
//  - with a later session: a/ is applied first, so b/'s session (FILES
//    entries whose destinations lie in b/, not reverted) is a later one.
// Both cases thus start from the same file system and the same history,
// but for which session is the newer one.
// The two cases swap places every other round, so neither always runs on
// the cache the other left. Prints each round, then the medians of the
// times and of the per-round ratios.

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "executor/execute_plan.hpp"
#include "executor/journal_checkpoint.hpp"
#include "undo/undo_worker.hpp"
#include "undo_bench_support.hpp"

namespace {

using namespace ordanex;
using namespace ordanex::bench;
using ordanex::bench::die;
namespace fs = std::filesystem;

constexpr int kSourceFolders = 100;
constexpr int kDestinationFolders = 20;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

void write_small_file(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) die("cannot create a file of the tree");
  const std::string content(64, 'x');
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
}

// "{prefix}{n}", built by appending (GCC 12 warns falsely on a literal
// added to a temporary string).
std::string numbered(std::string_view prefix, std::size_t n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

// FILES files in root/d0..d99, each planned into root/Organized/c0..c19.
OrganizationPlan moving_plan(const fs::path& root, std::size_t files) {
  for (int d = 0; d < kSourceFolders; ++d) fs::create_directories(root / numbered("d", d));
  for (int c = 0; c < kDestinationFolders; ++c) {
    fs::create_directories(root / "Organized" / numbered("c", c));
  }
  OrganizationPlan plan;
  plan.id = "bench";
  plan.roots = {root.string()};
  plan.output_root = (root / "Organized").string();
  plan.items.reserve(files);
  for (std::size_t i = 0; i < files; ++i) {
    const std::string name = numbered("f", i) + ".dat";
    const fs::path from = root / numbered("d", i % kSourceFolders) / name;
    write_small_file(from);
    PlanItem item;
    item.index = i;
    item.id = numbered("item-", i);
    item.source_path = from.string();
    item.file_name = name;
    item.destination_path = (root / "Organized" / numbered("c", i % kDestinationFolders) / name).string();
    item.size = 64;
    item.included = true;
    plan.items.push_back(std::move(item));
  }
  return plan;
}

// The apply as its worker runs it, journal saved; every file must have
// moved by rename.
SessionJournal apply(const OrganizationPlan& plan, const AppSettings& settings, const fs::path& sessions) {
  JournalCheckpoint checkpoint(sessions);
  ExecutionContext context;
  keep_journal_with(context, checkpoint);
  ExecutionOutcome outcome = execute_plan(plan, settings, context);
  if (auto saved = checkpoint.finish(outcome.journal); !saved) die("saving the journal", saved.error());
  if (outcome.report.failed != 0 || outcome.journal.entries.size() != plan.items.size()) {
    std::fprintf(stderr, "apply: %llu of %zu files failed\n", static_cast<unsigned long long>(outcome.report.failed),
                 plan.items.size());
    std::exit(1);
  }
  for (const JournalEntry& entry : outcome.journal.entries) {
    if (entry.kind != TransferKind::kRename) die("apply: a file did not move by rename");
  }
  return std::move(outcome.journal);
}

double undo(const fs::path& sessions, const std::string& id, std::size_t files) {
  DiscardingEventSink events;
  const auto start = SteadyClock::now();
  auto undone = undo_worker(sessions, id, std::nullopt, events);
  const double elapsed = ms_since(start);
  if (!undone) die("undo", undone.error());
  if (undone->failed != 0 || undone->restored != files) {
    std::fprintf(stderr, "undo: %s\n", undo_report_json(*undone).c_str());
    std::exit(1);
  }
  return elapsed;
}

void expect_created_in_order(const SessionJournal& earlier, const SessionJournal& later) {
  const auto earlier_at = parse_rfc3339(earlier.meta.created_at);
  const auto later_at = parse_rfc3339(later.meta.created_at);
  if (!earlier_at || !later_at || !(*earlier_at < *later_at)) die("the second session was not created after the first");
}

void rename_each(const SessionJournal& journal, bool back) {
  for (auto entry = journal.entries.rbegin(); entry != journal.entries.rend(); ++entry) {
    const std::string& from = back ? entry->destination_path : entry->source_path;
    const std::string& to = back ? entry->source_path : entry->destination_path;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      std::perror("renameat2");
      std::exit(1);
    }
  }
}

// The reference: the session's files put back by a bare renameat2 loop
// (timed), then moved forward again for the undo.
double reference_loop(const SessionJournal& journal) {
  const auto start = SteadyClock::now();
  rename_each(journal, true);
  const double elapsed = ms_since(start);
  rename_each(journal, false);
  return elapsed;
}

struct Round {
  double apply = 0;
  double reference = 0;
  double alone = 0;
  double with_later = 0;
};

// Both cases make the same two sessions and put a/'s files back and forth
// by the reference loop before the undo, so that they start from the same
// file system: they differ only in which session is the newer one.
class UndoMovesBench {
 public:
  UndoMovesBench(const fs::path& work, std::size_t files)
      : sessions_(work / "sessions"),
        files_(files),
        a_(moving_plan(work / "a", files)),
        b_(moving_plan(work / "b", files)) {
    settings_ = default_settings();
    settings_.operation = FileOperation::kMove;
    settings_.verify_after_execute = false;
    settings_.cleanup_empty_dirs = false;
  }

  // a/'s session is the newest: b/'s was made before it.
  void alone(Round& round) {
    fs::remove_all(sessions_);
    const SessionJournal earlier = apply(b_, settings_, sessions_);
    auto start = SteadyClock::now();
    const SessionJournal journal = apply(a_, settings_, sessions_);
    round.apply = ms_since(start);
    expect_created_in_order(earlier, journal);
    round.reference = reference_loop(journal);
    round.alone = undo(sessions_, journal.meta.id, files_);
    (void)undo(sessions_, earlier.meta.id, files_);
  }

  // b/'s session, made after a/'s, is in the history when a/'s is undone.
  void with_later(Round& round) {
    fs::remove_all(sessions_);
    const SessionJournal earlier = apply(a_, settings_, sessions_);
    const SessionJournal later = apply(b_, settings_, sessions_);
    expect_created_in_order(earlier, later);
    (void)reference_loop(earlier);
    round.with_later = undo(sessions_, earlier.meta.id, files_);
    (void)undo(sessions_, later.meta.id, files_);
  }

 private:
  fs::path sessions_;
  std::size_t files_;
  OrganizationPlan a_;
  OrganizationPlan b_;
  AppSettings settings_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s WORK FILES ROUNDS\n", argv[0]);
    return 2;
  }
  const fs::path work = argv[1];
  const std::size_t files = std::stoul(argv[2]);
  const int rounds = std::stoi(argv[3]);
  if (files == 0 || rounds < 1) {
    std::fprintf(stderr, "FILES and ROUNDS must be positive\n");
    return 2;
  }
  fs::remove_all(work);
  std::printf("%ld logical CPUs; undo of %zu moves, %d rounds\n", sysconf(_SC_NPROCESSORS_ONLN), files, rounds);
  std::fflush(stdout);
  UndoMovesBench bench(work, files);

  std::vector<double> applies, references, alones, withs, alone_ratios, with_ratios, later_ratios;
  for (int r = 0; r < rounds; ++r) {
    Round round;
    if (r % 2 == 0) {
      bench.alone(round);
      bench.with_later(round);
    } else {
      bench.with_later(round);
      bench.alone(round);
    }
    std::printf(
        "round %d: apply %.0f ms, renameat2 loop %.0f ms, undo alone %.0f ms (%.2fx the loop), undo with a later "
        "session %.0f ms (%.2fx the loop, %.3fx the undo alone)\n",
        r + 1, round.apply, round.reference, round.alone, round.alone / round.reference, round.with_later,
        round.with_later / round.reference, round.with_later / round.alone);
    std::fflush(stdout);
    applies.push_back(round.apply);
    references.push_back(round.reference);
    alones.push_back(round.alone);
    withs.push_back(round.with_later);
    alone_ratios.push_back(round.alone / round.reference);
    with_ratios.push_back(round.with_later / round.reference);
    later_ratios.push_back(round.with_later / round.alone);
  }
  fs::remove_all(work);

  std::printf(
      "median of %d: apply %.0f ms, renameat2 loop %.0f ms, undo alone %.0f ms, undo with a later session %.0f ms\n",
      rounds, median(applies), median(references), median(alones), median(withs));
  std::printf(
      "medians of the per-round ratios: undo alone / loop %.2fx, undo with a later session / loop %.2fx, "
      "with a later session / alone %.3fx (target <= 1.15x)\n",
      median(alone_ratios), median(with_ratios), median(later_ratios));
  return 0;
}
