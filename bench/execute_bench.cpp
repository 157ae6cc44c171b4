// The plan executor against the bare system calls doing the same transfers.
//
//   ordanex-execute-bench move WORK FILES RUNS
//     FILES small files moved within one file system: the executor (journal
//     checkpoints included, verification off, then on) against a loop of
//     renameat2(RENAME_NOREPLACE) over the same pairs.
//   ordanex-execute-bench copy SOURCE TARGET MIB FILES RUNS
//     MIB MiB in FILES files copied from SOURCE to TARGET (another file
//     system): the executor against `cp -r` of the same files followed by `sync`.
//   ordanex-execute-bench tree SOURCE WORK RUNS
//     every regular file of the tree SOURCE (a copy of /usr/share, say: tens
//     of thousands of small files) copied into WORK on the same file system,
//     first with `cp -a` (not timed) to WORK/in, then from there: the
//     executor (operation copy, journal kept) against `cp -a` followed by
//     `sync`.
// Prints the median of RUNS runs of each and the ratio.

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "executor/execute_plan.hpp"
#include "executor/journal_checkpoint.hpp"

namespace {

using namespace ordanex;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Takes its samples by value, sorts them, and returns the upper middle for an even count; it needs
// at least one sample.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Writes `size` bytes of `fill` in blocks of at most 1 MiB, so a 64-byte file allocates only 64
// bytes, and 2.5 MiB is written as 1, 1 and 0.5 MiB; a size of 0 leaves an empty file.
void write_file(const fs::path& path, std::size_t size, char fill) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::string block(std::min<std::size_t>(size, 1 << 20), fill);
  for (std::size_t left = size; left > 0;) {
    const std::size_t n = std::min(left, block.size());
    std::fwrite(block.data(), 1, n, file);
    left -= n;
  }
  std::fclose(file);
}

struct Pair {
  fs::path from;
  fs::path to;
};

// Makes one included item per pair, indexed in pair order, with roots and output root both set to
// `root`.
OrganizationPlan plan_for(const std::vector<Pair>& pairs, const fs::path& root) {
  OrganizationPlan plan;
  plan.id = "bench";
  plan.roots = {root.string()};
  plan.output_root = root.string();
  plan.items.reserve(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    PlanItem item;
    item.index = i;
    item.source_path = pairs[i].from.string();
    item.file_name = pairs[i].from.filename().string();
    item.destination_path = pairs[i].to.string();
    // The size is read from the source at this point, so every source must exist when the plan is
    // built; the throwing overload of file_size raises an exception otherwise.
    item.size = fs::file_size(pairs[i].from);
    item.included = true;
    plan.items.push_back(std::move(item));
  }
  return plan;
}

// One executor run with the checkpoint the apply worker uses; gives seconds.
double run_executor(const OrganizationPlan& plan, const AppSettings& settings, const fs::path& sessions,
                    std::size_t* whole_saves = nullptr, bool keep_journal = true) {
  // The measured time includes constructing the checkpoint and the finish call after the run.
  const auto start = Clock::now();
  JournalCheckpoint checkpoint(sessions);
  ExecutionContext context;
  // Without keep_journal the checkpoint is still constructed and finished, but it is never
  // attached to the context.
  if (keep_journal) {
    keep_journal_with(context, checkpoint);
  }
  auto outcome = execute_plan(plan, settings, context);
  (void)checkpoint.finish(outcome.journal);
  const double elapsed = seconds_since(start);
  if (outcome.report.failed != 0)
    std::fprintf(stderr, "executor: %llu failures\n", static_cast<unsigned long long>(outcome.report.failed));
  // The whole-save count is handed out only when the caller asks for it.
  if (whole_saves != nullptr) *whole_saves = checkpoint.whole_saves();
  return elapsed;
}

// Renames each destination back to its source, so the next timed step starts from the same layout;
// a failure is printed and the loop goes on.
void move_back(const std::vector<Pair>& pairs) {
  for (const Pair& pair : pairs) {
    if (::rename(pair.to.c_str(), pair.from.c_str()) != 0) std::perror("move back");
  }
}

// Creates 100 source folders and 20 destination folders in advance, so no side pays for making
// folders inside its timed part. File i goes from d(i % 100) to c(i % 20); for example, i = 123
// moves d23/f123.dat to Organized/c3/f123.dat.
int bench_move(const fs::path& work, std::size_t files, int runs) {
  fs::remove_all(work);
  const fs::path root = work / "in";
  std::vector<Pair> pairs;
  for (int d = 0; d < 100; ++d) fs::create_directories(root / ("d" + std::to_string(d)));
  for (int c = 0; c < 20; ++c) fs::create_directories(root / "Organized" / ("c" + std::to_string(c)));
  for (std::size_t i = 0; i < files; ++i) {
    const std::string name = "f" + std::to_string(i) + ".dat";
    Pair pair{root / ("d" + std::to_string(i % 100)) / name,
              root / "Organized" / ("c" + std::to_string(i % 20)) / name};
    write_file(pair.from, 64, 'x');
    pairs.push_back(std::move(pair));
  }
  const OrganizationPlan plan = plan_for(pairs, root);
  AppSettings settings = default_settings();
  settings.operation = FileOperation::kMove;
  settings.verify_after_execute = false;
  settings.cleanup_empty_dirs = false;
  AppSettings verifying = settings;
  verifying.verify_after_execute = true;

  std::vector<double> bare, ours, ours_verified, ours_unjournaled;
  std::size_t whole_saves = 0;
  for (int r = 0; r < runs; ++r) {
    // Each round times the executor without a journal, the bare loop, the journaled executor and
    // the verifying executor, and restores the files after every one.
    ours_unjournaled.push_back(run_executor(plan, settings, work / "sessions", nullptr, false));
    move_back(pairs);
    auto start = Clock::now();
    for (const Pair& pair : pairs) {
      // RENAME_NOREPLACE makes the rename fail if the destination already exists, so an incomplete
      // move-back shows up as an error here.
      if (::renameat2(AT_FDCWD, pair.from.c_str(), AT_FDCWD, pair.to.c_str(), RENAME_NOREPLACE) != 0) {
        std::perror("renameat2");
      }
    }
    bare.push_back(seconds_since(start));
    move_back(pairs);
    ours.push_back(run_executor(plan, settings, work / "sessions", &whole_saves));
    move_back(pairs);
    ours_verified.push_back(run_executor(plan, verifying, work / "sessions"));
    move_back(pairs);
  }
  // Every ratio is taken against the bare rename loop.
  const double b = median(bare), o = median(ours), v = median(ours_verified), u = median(ours_unjournaled);
  std::printf(
      "move %zu files: renameat2 loop %.0f ms, executor %.0f ms (%.2fx, %zu whole journal saves), "
      "with verification %.0f ms (%.2fx), without a journal kept on disk %.0f ms (%.2fx)\n",
      files, b * 1000, o * 1000, o / b, whole_saves, v * 1000, v / b, u * 1000, u / b);
  fs::remove_all(work);
  return 0;
}

int bench_copy(const fs::path& source, const fs::path& target, std::size_t mib, std::size_t files, int runs) {
  fs::remove_all(source);
  fs::create_directories(source / "files");
  std::vector<Pair> pairs;
  // Integer division splits the total across files; for example, 100 MiB in 3 files gives 34952533
  // bytes each, slightly under the total, and the throughput below uses size * files, the bytes
  // actually written.
  const std::size_t size = (mib << 20) / files;
  for (std::size_t i = 0; i < files; ++i) {
    const std::string name = "big" + std::to_string(i) + ".bin";
    write_file(source / "files" / name, size, static_cast<char>('a' + i % 26));
    pairs.push_back(Pair{source / "files" / name, target / "ours" / name});
  }
  const OrganizationPlan plan = plan_for(pairs, source);
  AppSettings settings = default_settings();
  settings.operation = FileOperation::kCopy;
  settings.verify_after_execute = false;
  settings.cleanup_empty_dirs = false;
  // cp copies the folder to target/cp, while the executor writes to target/ours.
  const std::string cp = "cp -r '" + (source / "files").string() + "' '" + (target / "cp").string() + "' && sync";

  std::vector<double> ours, theirs;
  for (int r = 0; r < runs; ++r) {
    // The target is emptied and synced before each timed step, so pages left dirty by the previous
    // step are not flushed inside the next measurement.
    fs::remove_all(target);
    fs::create_directories(target);
    ::sync();
    auto start = Clock::now();
    if (std::system(cp.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
    theirs.push_back(seconds_since(start));
    fs::remove_all(target);
    fs::create_directories(target);
    ::sync();
    ours.push_back(run_executor(plan, settings, source / "sessions"));
  }
  fs::remove_all(target);
  fs::remove_all(source);
  const double bytes = static_cast<double>(size * files);
  const double o = median(ours), t = median(theirs);
  std::printf(
      "copy %zu MiB in %zu files: cp + sync %.0f ms (%.0f MiB/s), executor %.0f ms (%.0f MiB/s): %.2fx its "
      "throughput\n",
      mib, files, t * 1000, bytes / t / (1 << 20), o * 1000, bytes / o / (1 << 20), t / o);
  return 0;
}

// Every regular file below `root` (links not followed), paired with the
// same relative path below `to`.
std::vector<Pair> regular_files(const fs::path& root, const fs::path& to) {
  std::vector<Pair> pairs;
  // skip_permission_denied passes over unreadable folders instead of throwing.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    std::error_code error;
    // The error_code overloads keep a failing status query from throwing; symbolic links are
    // skipped even when they point to regular files.
    if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
    pairs.push_back(Pair{it->path(), to / it->path().lexically_relative(root)});
  }
  return pairs;
}

int bench_tree(const fs::path& tree, const fs::path& work, int runs) {
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path source = work / "in";
  // The seed copy is not timed, and a failed copy only prints a warning, so a partly copied tree
  // is still used.
  const std::string seed = "cp -a '" + tree.string() + "' '" + source.string() + "'";
  if (std::system(seed.c_str()) != 0) std::fprintf(stderr, "cp of the tree failed (partly)\n");
  // Pairs are taken from the seeded copy, with destinations mirrored under work/ours.
  const std::vector<Pair> pairs = regular_files(source, work / "ours");
  const OrganizationPlan plan = plan_for(pairs, source);
  AppSettings settings = default_settings();
  settings.operation = FileOperation::kCopy;
  settings.verify_after_execute = false;
  settings.cleanup_empty_dirs = false;
  const std::string cp = "cp -a '" + source.string() + "' '" + (work / "cp").string() + "' && sync";

  std::vector<double> ours, theirs;
  for (int r = 0; r < runs; ++r) {
    fs::remove_all(work / "cp");
    ::sync();
    auto start = Clock::now();
    if (std::system(cp.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
    theirs.push_back(seconds_since(start));
    // Both outputs are removed and the disk is synced before the executor runs, so it starts with
    // the same free state that cp had.
    fs::remove_all(work / "cp");
    fs::remove_all(work / "ours");
    ::sync();
    ours.push_back(run_executor(plan, settings, work / "sessions"));
    fs::remove_all(work / "ours");
    fs::remove_all(work / "sessions");
  }
  fs::remove_all(work);
  const double o = median(ours), t = median(theirs);
  // Unlike copy mode, this ratio is the executor's time over cp's, so a value above 1 means the
  // executor was slower.
  std::printf("copy a tree of %zu files: cp -a + sync %.0f ms, executor %.0f ms: %.2fx\n", pairs.size(), t * 1000,
              o * 1000, o / t);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // The numeric arguments go through stoul and stoi, which throw on text that is not a number.
  if (mode == "move" && argc == 5) return bench_move(argv[2], std::stoul(argv[3]), std::stoi(argv[4]));
  if (mode == "copy" && argc == 7) {
    return bench_copy(argv[2], argv[3], std::stoul(argv[4]), std::stoul(argv[5]), std::stoi(argv[6]));
  }
  if (mode == "tree" && argc == 5) return bench_tree(argv[2], argv[3], std::stoi(argv[4]));
  std::fprintf(stderr, "usage: %s move WORK FILES RUNS | copy SOURCE TARGET MIB FILES RUNS | tree SOURCE WORK RUNS\n",
               argv[0]);
  // A wrong mode or argument count prints the usage and exits with status 2.
  return 2;
}
