#include "deorganize/run_deorganize.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>

#include "analysis/progress_event.hpp"
#include "analysis/progress_throttle.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "deorganize/collision_names.hpp"
#include "deorganize/deorganize_scan.hpp"
#include "deorganize/root_places.hpp"
#include "executor/journal_checkpoint.hpp"
#include "executor/transfer_intent.hpp"
#include "fs/file_identity.hpp"
#include "fs/folders.hpp"
#include "fs/move_file.hpp"
#include "fs/noreplace_rename.hpp"
#include "planner/format_size.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::features::deorganize";
// A target taken again and again by another program: give up on the file
// rather than loop for ever.
constexpr int kMaxTargetAttempts = 64;

std::string display(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

struct Relocation {
  std::filesystem::path source;
  std::filesystem::path root;
  std::size_t root_index = 0;
  std::string found_name;
  std::string final_name;
  std::uint64_t size = 0;  // as the scan found it, then as the move found it
  bool renamed = false;
  std::filesystem::path target() const { return root / final_name; }
};

// A chosen folder that is itself a link to a folder (a home's Pictures kept
// on another disk) is taken as the folder it leads to, as the analysis
// takes it: the run and its journal name that folder, and its walk enters
// no link below it. Anything else stays as given.
std::filesystem::path followed_root(const std::filesystem::path& root, FileSystem& fs) {
  if (!root.is_absolute()) return root;
  auto own = fs.lstat(root);
  if (!own || !S_ISLNK(own->st_mode)) return root;
  auto info = fs.stat(root);
  if (!info || !S_ISDIR(info->st_mode)) return root;
  auto real = fs.realpath(root);
  return real ? *real : root;
}

// Checks every root and tells where each stands.
Result<std::vector<FolderPlace>> check_roots(const std::vector<std::filesystem::path>& roots,
                                             const OwnFolders& own_folders, FileSystem& fs) {
  if (roots.empty()) return fail(invalid_input("No folder specified for deorganizing"));
  std::vector<FolderPlace> places;
  for (const std::filesystem::path& root : roots) {
    // A relative root would be taken against whatever folder the process
    // stands in, and its journal could not be played back.
    if (!root.is_absolute()) return fail(errors::PathNotFound{root});
    auto info = fs.stat(root);
    if (!info) return fail(errors::PathNotFound{root});
    if (!S_ISDIR(info->st_mode)) return fail(errors::NotADirectory{root});
    auto own = fs.lstat(root);
    if (!own) return fail(errors::PathNotFound{root});
    if (S_ISLNK(own->st_mode)) return fail(errors::NotADirectory{root});
    places.push_back(locate_folder(root, *info, fs));
    if (auto program = own_folders.holding(root, fs)) {
      return fail(own_folder_error(root, program, "choose another folder"));
    }
  }
  return places;
}

TakenNames index_root(const std::filesystem::path& root, FileSystem& fs) {
  TakenNames taken;
  if (auto names = fs.list_dir(root)) {
    for (const std::string& name : *names) taken.insert(to_lower(decode_utf8_lossy(name)));
  }
  return taken;
}

bool occupied(const std::filesystem::path& path, FileSystem& fs) {
  auto there = path_exists(path, fs);
  return !there || *there;  // a path we cannot examine counts as taken
}

void push_conflict(DeorganizeLog& log, const Relocation& item) {
  log.push("warn", fmt::format("\u26a0\ufe0f Name conflict for '{}' in '{}' \u279c Safely disambiguated to '{}'",
                               item.found_name, display(item.root), item.final_name));
}

enum class MoveOutcome { kRenamed, kCopied, kSourceGone };

// Records the intent of each attempt to move a file to a target, with the
// file the rename is about to carry (as lstat_born saw it: its birth time
// where its file system keeps one); a failure stops the run.
using RecordIntent = std::function<Status(const std::filesystem::path& target, const EntryStatus& moving)>;
// Records that the attempt of the last intent failed; a failure stops the run.
using RecordFailed = std::function<Status()>;

// One attempt at moving the item to `target`: its outcome, or none when
// something stands at the target.
Result<std::optional<MoveOutcome>> attempt_move(const Relocation& item, const std::filesystem::path& target,
                                                const AnnounceMade& made, ClaimWatch* claims, FileSystem& fs) {
  auto renamed = rename_noreplace_os(item.source, target, fs, claims);
  if (renamed) return MoveOutcome::kRenamed;
  if (renamed.error() == ENOENT && !fs.lstat(item.source)) return MoveOutcome::kSourceGone;
  if (renamed.error() == EEXIST) return std::nullopt;
  const AppError error = rename_error(item.source, target, renamed.error(), fs);
  log::debug(kTarget, "rename failed, attempting copy and remove fallback",
             {log::field("source", display(item.source)), log::field("error", format_app_error(error))});
  auto moved = move_noreplace(item.source, target, fs, made, claims);
  if (moved) return *moved == MoveMethod::kRenamed ? MoveOutcome::kRenamed : MoveOutcome::kCopied;
  const auto* io = moved.error().get_if<errors::Io>();
  if (io == nullptr || io->source.os_code() != EEXIST) return fail(std::move(moved.error()));
  return std::nullopt;
}

// Moves the item to its target, taking the next free numbered name when
// something stands at the target (also something that appeared after the
// names were chosen). Each attempt looks at the source first, so its intent
// names the very file the rename carries (the scan's may have been
// replaced since, by an editor's save or a sync client), and is announced
// to `record`; an attempt that then fails is told to `failed` at once. A
// failure of either is the result. A move by copy tells its copy to `made`
// before the copy takes its name; a name an attempt claims is told to
// `claims`.
Result<MoveOutcome> move_item(Relocation& item, TakenNames& taken, std::uint64_t& collisions, DeorganizeLog& log,
                              const RecordIntent& record, const RecordFailed& failed, const AnnounceMade& made,
                              ClaimWatch* claims, FileSystem& fs) {
  for (int attempt = 0; attempt < kMaxTargetAttempts; ++attempt) {
    const std::filesystem::path target = item.target();
    auto moving = fs.lstat_born(item.source);
    if (!moving) {
      if (moving.error() == ENOENT || moving.error() == ENOTDIR) return MoveOutcome::kSourceGone;
      return fail(error_from_errno(item.source, moving.error()));
    }
    item.size = static_cast<std::uint64_t>(moving->info.st_size);
    if (Status recorded = record(target, *moving); !recorded) {
      return fail(std::move(recorded.error()));
    }
    auto attempted = attempt_move(item, target, made, claims, fs);
    if (!attempted || !*attempted || **attempted == MoveOutcome::kSourceGone) {
      if (Status said = failed(); !said) return fail(std::move(said.error()));
    }
    if (!attempted) return fail(std::move(attempted.error()));
    if (*attempted) return **attempted;
    item.final_name = claim_free_name(
        item.found_name, taken, [&](std::string_view name) { return occupied(item.root / name, fs); },
        /*try_plain=*/false);
    if (!item.renamed) {
      // A file counts once, however many names it had to pass over.
      item.renamed = true;
      ++collisions;
    }
    push_conflict(log, item);
  }
  return fail(error_from_errno(item.target(), EEXIST));
}

// A root left out because another root's walk takes its files: the same
// folder in another spelling, or a folder inside it.
void push_taken_with(DeorganizeLog& log, const std::filesystem::path& root, const std::filesystem::path& walker,
                     bool same_folder) {
  if (same_folder) {
    log.push("info", fmt::format("\u2139\ufe0f '{}' is the same folder as '{}': deorganized once", display(root),
                                 display(walker)));
  } else {
    log.push("info", fmt::format("\u2139\ufe0f '{}' lies inside '{}': its files move up into '{}'", display(root),
                                 display(walker), display(walker)));
  }
}

std::string joined(const std::vector<std::filesystem::path>& roots, std::string_view separator) {
  std::string text;
  for (const auto& root : roots) text += (text.empty() ? "" : std::string(separator)) + display(root);
  return text;
}

}  // namespace

Result<DeorganizeRun> run_deorganize(const std::vector<std::filesystem::path>& given_roots,
                                     const std::filesystem::path& sessions_dir, const std::atomic<bool>& cancel,
                                     EventSink& events, FileSystem& fs, const Clock& clock,
                                     const OwnFolders& own_folders) {
  std::vector<std::filesystem::path> followed;
  for (const std::filesystem::path& root : given_roots) followed.push_back(followed_root(root, fs));
  auto places = check_roots(followed, own_folders, fs);
  if (!places) return fail(std::move(places.error()));
  std::vector<std::filesystem::path> roots;
  for (std::size_t r = 0; r < followed.size(); ++r) roots.push_back(plain_spelling(followed[r], (*places)[r], fs));
  const auto started = std::chrono::steady_clock::now();
  auto elapsed_ms = [&] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  };

  DeorganizeRun run;
  DeorganizeSummary& summary = run.summary;
  SessionJournal& journal = run.journal;
  DeorganizeLog log(events, clock);
  summary.session_id = new_uuid_v4();
  journal.meta.id = summary.session_id;
  journal.meta.created_at = rfc3339_local_now(clock);
  journal.meta.operation = FileOperation::kMove;

  log.push("info",
           fmt::format("\U0001f50d Starting Deorganize scan on {} folder(s): {}", roots.size(), joined(roots, ", ")));

  // Scan every root before the first move. A root that an earlier walk
  // already entered (the same folder again, or one inside a root walked
  // before it) is left to that walk, so each file is planned once, by the
  // outermost folder chosen.
  std::vector<Relocation> plan;
  std::vector<TakenNames> taken(roots.size());
  std::vector<std::pair<std::filesystem::path, std::size_t>> subfolders;  // with the index of their root
  std::vector<bool> walked_root(roots.size(), false);
  WalkedFolders walked;
  for (std::size_t r : walk_order(*places)) {
    const std::filesystem::path& root = roots[r];
    if (cancel.load()) {
      log.push("warn", std::string(kScanCancelledLine));
      return fail(errors::Cancelled{});
    }
    if (auto met = walked.find((*places)[r].folder); met != walked.end()) {
      const std::size_t walker = met->second;
      push_taken_with(log, root, roots[walker], (*places)[walker].folder == (*places)[r].folder);
      continue;
    }
    walked.emplace((*places)[r].folder, r);
    walked_root[r] = true;
    taken[r] = index_root(root, fs);
    log.push("info", fmt::format("\U0001f6e1\ufe0f Indexed {} existing item(s) in '{}' to avoid filename conflicts",
                                 taken[r].size(), display(root)));
    auto scan = scan_root(root, r, walked, own_folders, cancel, log, fs);
    if (!scan) return fail(std::move(scan.error()));
    for (auto& folder : scan->subfolders) subfolders.emplace_back(std::move(folder), r);
    for (NestedFile& file : scan->nested) {
      Relocation item{file.path, root, r, file.name, "", file.size, false};
      // The index holds every name the root had; a name taken since is
      // found by the no-replace rename, which then takes the next one.
      item.final_name = claim_free_name(file.name, taken[r], [](std::string_view) { return false; });
      if (item.final_name != file.name) {
        item.renamed = true;
        ++summary.renamed_collisions;
        push_conflict(log, item);
      }
      plan.push_back(std::move(item));
    }
  }
  // The run and its journal name the folders it deorganized, in the order
  // given.
  std::vector<std::filesystem::path> run_roots;
  for (std::size_t r = 0; r < roots.size(); ++r) {
    if (walked_root[r]) run_roots.push_back(roots[r]);
  }
  summary.root_folder = joined(run_roots, "; ");
  for (const auto& root : run_roots) journal.meta.roots.push_back(display(root));
  journal.meta.output_root = display(run_roots.front());
  summary.total_files_found = plan.size();
  log.push("info", fmt::format("\U0001f4c1 Discovered {} subfolder(s) containing {} nested file(s) across {} "
                               "folder(s) to relocate",
                               subfolders.size(), plan.size(), run_roots.size()));

  if (plan.empty()) {
    log.push("info", "\u2728 No nested files found. All files are already directly inside their root directories.");
    summary.logs = std::move(log.lines());
    summary.duration_ms = elapsed_ms();
    return run;
  }

  JournalCheckpoint checkpoint(sessions_dir, fs);
  std::optional<AppError> journal_failure;
  auto stop_for_journal = [&](AppError error) {
    log.push("error", "\u274c " + journal_stop_text(error));
    summary.journal_error = journal_stop_text(error);
    journal_failure = std::move(error);
  };
  ProgressTick tick{0};
  const std::uint64_t n = plan.size();
  log.push("info", fmt::format("\U0001f680 Starting relocation of {} file(s) to respective root folder(s)...", n));
  try {
    for (std::uint64_t i = 1; i <= n; ++i) {
      Relocation& item = plan[i - 1];
      if (cancel.load()) {
        log.push("warn",
                 fmt::format("\u26a0\ufe0f Deorganize cancelled by user after moving {} file(s)", summary.files_moved));
        summary.cancelled = true;
        break;
      }
      // The file the last attempt carried and the copy it made, if any: the
      // entry records the one left at the target.
      std::uint64_t moving_inode = 0;
      std::uint64_t moving_device = 0;
      std::optional<std::int64_t> moving_born;
      struct stat moving_info {};
      std::uint64_t made_inode = 0;
      const RecordIntent record = [&](const std::filesystem::path& target, const EntryStatus& status) {
        const FileId moving = file_id_of(status.info);
        TransferIntent intent{
            JournalEntry{display(item.source), display(target), TransferKind::kRename, item.size, std::nullopt, false}};
        intent.moving = moving;
        // A rename keeps the inode, size and time: the entry is then the
        // intent's own, and on a disk that numbers its files anew the size
        // and time know the file after a replug.
        intent.entry.destination_inode = moving.inode;
        intent.entry.destination_born_ns = status.born_ns;
        note_left_file(intent.entry, status.info);
        moving_inode = moving.inode;
        moving_device = moving.device;
        moving_born = status.born_ns;
        moving_info = status.info;
        Status recorded = checkpoint.record_intent(journal.meta, intent);
        if (!recorded) stop_for_journal(recorded.error());
        return recorded;
      };
      const RecordFailed failed = [&] {
        Status recorded = checkpoint.record_failed(journal.meta.id);
        if (!recorded) stop_for_journal(recorded.error());
        return recorded;
      };
      const AnnounceMade made = [&](const FileIdentity& copy) {
        made_inode = static_cast<std::uint64_t>(copy.inode);
        Status recorded = checkpoint.record_made(journal.meta.id, copy);
        if (!recorded) stop_for_journal(recorded.error());
        return recorded;
      };
      auto moved = move_item(item, taken[item.root_index], summary.renamed_collisions, log, record, failed, made,
                             &checkpoint.claims(), fs);
      if (journal_failure) break;
      if (moved && *moved == MoveOutcome::kSourceGone) {
        log.push("error", fmt::format("\u274c [{}/{}] '{}' not found", i, n, display(item.source)));
        summary.failures.push_back(OperationFailure{display(item.source), display(item.target()), "NOT_FOUND",
                                                    "Source file no longer exists"});
        continue;
      }
      if (!moved) {
        const std::string text = format_app_error(moved.error());
        log.push("error", fmt::format("\u274c [{}/{}] Failed to move '{}': {}", i, n, display(item.source), text));
        summary.failures.push_back(OperationFailure{display(item.source), display(item.target()), "IO_ERROR", text});
      } else {
        const std::filesystem::path target = item.target();
        ++summary.files_moved;
        summary.total_bytes += item.size;
        const bool renamed = *moved == MoveOutcome::kRenamed;
        JournalEntry& entry = journal.entries.emplace_back(
            JournalEntry{display(item.source), display(target),
                         renamed ? TransferKind::kRename : TransferKind::kCopyDelete, item.size, std::nullopt, false});
        entry.destination_inode = renamed ? moving_inode : made_inode;
        entry.destination_born_ns = renamed ? moving_born : born_ns_of(target, made_inode, fs);
        // What the file left is, for disks that number their files anew at
        // each mount: a rename keeps the size and time it was seen with.
        if (renamed) {
          note_left_file(entry, moving_info);
        } else if (const auto left = entry_at(target, fs);
                   left && static_cast<std::uint64_t>(left->st_ino) == *entry.destination_inode) {
          note_left_file(entry, *left);
        }
        if (!renamed) {
          // What the copy took: the file the intent named.
          entry.source_inode = moving_inode;
          entry.source_born_ns = moving_born;
          entry.source_device = moving_device;
        }
        journal.meta.file_count = summary.files_moved;
        journal.meta.total_bytes = summary.total_bytes;
        if (Status kept = checkpoint.update(journal); !kept) stop_for_journal(kept.error());
        summary.moved_items.push_back(MovedItem{item.final_name, display(item.source), display(target), item.size,
                                                format_size(item.size), item.renamed});
        std::string line = fmt::format("\U0001f504 [{}/{}] Moved '{}' \u279c '{}' ({})", i, n, item.found_name,
                                       item.final_name, format_size(item.size));
        if (item.renamed) line += fmt::format(" [renamed from '{}']", item.found_name);
        log.push("action", std::move(line));
      }
      if (throttle_progress(tick, clock) || i == n) {
        emit_progress(events, "deorganize", i, n, item.found_name, summary.failures.size());
      }
      if (journal_failure) break;
    }

    // Clean-up, also after a cancellation. A folder's path is longer than its
    // parent's, so a chain of emptied folders goes from the inside out.
    log.push("info", "\U0001f9f9 Cleaning up emptied subdirectories...");
    std::stable_sort(subfolders.begin(), subfolders.end(),
                     [](const auto& a, const auto& b) { return a.first.native().size() > b.first.native().size(); });
    for (const auto& [folder, r] : subfolders) {
      if (folder == roots[r]) continue;
      // A folder that still holds something, or is gone, is not recorded
      // for nothing.
      auto names = fs.list_dir(folder);
      if (names ? !names->empty() : names.error() == ENOENT || names.error() == ENOTDIR) continue;
      // Its mode, so undo makes it again as it was (also one that was
      // empty before the run); on disk before the folder goes, so a run
      // killed here still leaves its record.
      auto info = fs.lstat(folder);
      RemovedDir dir{display(folder),
                     info ? std::optional(static_cast<std::uint32_t>(info->st_mode & 07777)) : std::nullopt};
      if (Status recorded = checkpoint.record_removal(journal, dir); !recorded) {
        log.push("error", "\u274c Stopped cleaning up: the undo record of '" + dir.path +
                              "' could not be written: " + format_app_error(recorded.error()));
        break;
      }
      auto removed = remove_dir_if_empty(folder, fs);
      if (!removed || !*removed) continue;
      log.push("info", fmt::format("  Removed empty subfolder: '{}'", display(folder)));
      ++summary.empty_dirs_removed;
      journal.removed_dirs.push_back(std::move(dir));
    }
  } catch (...) {
    // The run ends by an exception: its journal as far as it got is saved
    // whole before the exception goes on, so every file moved can be undone.
    journal.meta.file_count = summary.files_moved;
    journal.meta.total_bytes = summary.total_bytes;
    if (auto saved = checkpoint.finish(journal); !saved) {
      log::error("quorvane_lib::commands", "failed to save deorganize session journal",
                 {log::field("error", format_app_error(saved.error()))});
    }
    throw;
  }

  summary.files_failed = summary.failures.size();
  const std::uint64_t accounted = summary.files_failed + summary.files_moved;
  summary.files_skipped = summary.total_files_found > accounted ? summary.total_files_found - accounted : 0;
  journal.meta.created_at = rfc3339_local_now(clock);
  journal.meta.file_count = summary.files_moved;
  journal.meta.total_bytes = summary.total_bytes;
  summary.duration_ms = elapsed_ms();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  log.push("success", fmt::format("\u2705 Deorganize complete: {} file(s) moved ({}), {} empty folder(s) removed, {} "
                                  "collision(s) disambiguated in {:.2f}s",
                                  summary.files_moved, format_size(summary.total_bytes), summary.empty_dirs_removed,
                                  summary.renamed_collisions, seconds));
  log::info(kTarget, "deorganize completed",
            {log::field("session", summary.session_id), log::field("moved", summary.files_moved),
             log::field("failed", summary.files_failed), log::field("empty_dirs", summary.empty_dirs_removed),
             log::field("duration_ms", summary.duration_ms)});
  summary.logs = std::move(log.lines());

  auto saved = checkpoint.finish(journal);
  if (saved) {
    run.journal_path = *saved;
  } else {
    log::error("quorvane_lib::commands", "failed to save deorganize session journal",
               {log::field("error", format_app_error(saved.error()))});
    run.save_error = std::move(saved.error());
  }
  return run;
}

}  // namespace ordanex
