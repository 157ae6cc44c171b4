// Undoing a session of many vault files, against the work such an undo
// cannot avoid: opening each vault file once.
//
//   ordanex-undo-vault-bench WORK FILES MIB RUNS
//
// Each run makes a session as the apply does (execute_plan sealing FILES
// files of MIB MiB in all into vault files, a move, the journal kept through
// a JournalCheckpoint in WORK/sessions), then times, on the same vault files:
//  - the reference: decrypt_vault_to_file of each vault file once, into a
//    scratch folder (a key derivation, one pass of decryption and a flushed
//    file each, as the undo's own opening does);
//  - check_undoable alone, on the journal loaded from the sessions folder;
//  - the whole undo_worker, which puts every file back (and checks first).
// Prints each run, then the medians of the times and of the per-run ratios
// undo ÷ reference and check ÷ undo, and the time of one key derivation.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "executor/execute_plan.hpp"
#include "executor/journal_checkpoint.hpp"
#include "storage/session_files.hpp"
#include "undo/undo_preconditions.hpp"
#include "undo/undo_worker.hpp"
#include "undo_bench_support.hpp"
#include "vault/vault_file.hpp"
#include "vault/vault_key.hpp"

namespace {

using namespace ordanex;
using namespace ordanex::bench;
namespace fs = std::filesystem;


// Content that does not compress or repeat, different in every file.
void write_noise(const fs::path& path, std::size_t size, std::uint64_t seed) {
  std::vector<std::uint64_t> words((size + 7) / 8);
  std::uint64_t x = 0x9e3779b97f4a7c15u ^ (seed * 0xbf58476d1ce4e5b9u);
  for (auto& word : words) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    word = x;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
}

// Every file sensitive, so each is sealed into a vault file below out/.
OrganizationPlan sealing_plan(const fs::path& in, const fs::path& out, std::size_t files, std::size_t size) {
  OrganizationPlan plan;
  plan.id = "bench";
  plan.roots = {in.string()};
  plan.output_root = out.string();
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path folder = in / ("d" + std::to_string(i % 10));
    fs::create_directories(folder);
    const std::string name = "secret" + std::to_string(i) + ".bin";
    write_noise(folder / name, size, i);
    PlanItem item;
    item.index = i;
    item.id = "item-" + std::to_string(i);
    item.source_path = (folder / name).string();
    item.file_name = name;
    item.destination_path = (out / "Sensitive" / (name + ".vault")).string();
    item.size = size;
    item.included = true;
    item.is_sensitive = true;
    plan.items.push_back(std::move(item));
  }
  return plan;
}

// The apply as its worker runs it, journal saved: gives the session's id.
std::string seal_session(const OrganizationPlan& plan, const AppSettings& settings, const fs::path& sessions,
                         const SecretText& password, double& elapsed_ms) {
  const auto start = SteadyClock::now();
  JournalCheckpoint checkpoint(sessions);
  ExecutionContext context;
  context.vault_password = password;
  keep_journal_with(context, checkpoint);
  ExecutionOutcome outcome = execute_plan(plan, settings, context);
  auto saved = checkpoint.finish(outcome.journal);
  elapsed_ms = ms_since(start);
  if (!saved) die("saving the journal", saved.error());
  if (outcome.report.failed != 0 || outcome.journal.entries.size() != plan.items.size()) {
    std::fprintf(stderr, "apply: %llu of %zu files failed\n", static_cast<unsigned long long>(outcome.report.failed),
                 plan.items.size());
    std::exit(1);
  }
  return outcome.journal.meta.id;
}

double one_key_derivation_ms() {
  const SecretText password("bench password");
  std::array<unsigned char, kVaultSaltSize> salt{};
  std::vector<double> times;
  for (int i = 0; i < 10; ++i) {
    salt[0] = static_cast<unsigned char>(i);
    const auto start = SteadyClock::now();
    if (auto key = derive_vault_key(password, salt); !key) die("key derivation", key.error());
    if (i > 0) times.push_back(ms_since(start));  // the first one also maps the memory the others reuse
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s WORK FILES MIB RUNS\n", argv[0]);
    return 2;
  }
  const fs::path work = argv[1];
  const std::size_t files = std::stoul(argv[2]);
  const double mib = std::stod(argv[3]);
  const int runs = std::stoi(argv[4]);
  const std::size_t size = static_cast<std::size_t>(mib * 1024 * 1024) / files;
  if (files == 0 || size == 0 || runs < 1) {
    std::fprintf(stderr, "FILES, MIB and RUNS must be positive\n");
    return 2;
  }
  fs::remove_all(work);
  const fs::path in = work / "in", out = work / "out", sessions = work / "sessions", scratch = work / "scratch";
  const OrganizationPlan plan = sealing_plan(in, out, files, size);
  AppSettings settings = default_settings();
  settings.operation = FileOperation::kMove;
  settings.verify_after_execute = false;
  settings.cleanup_empty_dirs = false;
  settings.sensitive_enabled = true;
  settings.encrypt_sensitive_files = true;
  const SecretText password("bench password");

  std::printf("%ld logical CPUs; %zu vault files of %zu KiB (%.1f MiB), %d runs\n", sysconf(_SC_NPROCESSORS_ONLN),
              files, size / 1024, static_cast<double>(size * files) / (1 << 20), runs);
  const double derivation = one_key_derivation_ms();
  std::printf("one key derivation (Argon2id, %u KiB, %u passes): %.1f ms\n", kArgon2MemoryKib, kArgon2Passes,
              derivation);

  std::vector<double> applies, references, checks, undos, undo_ratios, check_ratios;
  for (int run = 0; run < runs; ++run) {
    double apply = 0;
    const std::string id = seal_session(plan, settings, sessions, password, apply);
    auto journal = load_session_journal(sessions, id);
    if (!journal) die("loading the journal", journal.error());

    fs::remove_all(scratch);
    fs::create_directories(scratch);
    auto start = SteadyClock::now();
    for (const JournalEntry& entry : journal->entries) {
      const fs::path vault(entry.destination_path);
      if (auto opened = decrypt_vault_to_file(vault, scratch / vault.stem(), password); !opened) {
        die("reference decryption", opened.error());
      }
    }
    const double reference = ms_since(start);
    fs::remove_all(scratch);

    start = SteadyClock::now();
    if (Status undoable = check_undoable(sessions, id, *journal, password); !undoable) {
      die("check_undoable", undoable.error());
    }
    const double check = ms_since(start);

    DiscardingEventSink events;
    start = SteadyClock::now();
    auto undone = undo_worker(sessions, id, password, events);
    const double undo = ms_since(start);
    if (!undone) die("undo", undone.error());
    if (undone->failed != 0 || undone->restored != files) {
      std::fprintf(stderr, "undo: %s\n", undo_report_json(*undone).c_str());
      return 1;
    }

    std::printf(
        "run %d: apply %.0f ms, reference %.0f ms, check %.0f ms, undo %.0f ms: undo %.2fx the reference, "
        "check %.3fx the undo\n",
        run + 1, apply, reference, check, undo, undo / reference, check / undo);
    applies.push_back(apply);
    references.push_back(reference);
    checks.push_back(check);
    undos.push_back(undo);
    undo_ratios.push_back(undo / reference);
    check_ratios.push_back(check / undo);
  }
  fs::remove_all(work);

  std::printf(
      "median of %d: apply %.0f ms, reference (each vault file opened once) %.0f ms, check_undoable %.0f ms,"
      " undo_worker %.0f ms\n",
      runs, median(applies), median(references), median(checks), median(undos));
  std::printf(
      "undo / reference %.2fx, check / undo %.3fx (medians of the per-run ratios); check = %.1f key "
      "derivations\n",
      median(undo_ratios), median(check_ratios), median(checks) / derivation);
  return 0;
}
