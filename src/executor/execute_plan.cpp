#include "executor/execute_plan.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "analysis/progress_event.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "executor/empty_dirs.hpp"
#include "executor/file_transfer.hpp"
#include "executor/journal_checkpoint.hpp"
#include "executor/own_folder_guard.hpp"
#include "executor/verify_transfer.hpp"
#include "fs/folders.hpp"
#include "planner/encrypted_item.hpp"
#include "vault/password_hash.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::executor";
constexpr std::uint64_t kFineProgressLimit = 500;
constexpr std::uint64_t kCoarseProgressStep = 10;
// New folders for the user's files: every permission the umask allows.
constexpr mode_t kFolderMode = 0777;

std::string display(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

JournalEntry journal_entry(const PlanItem& item, const TransferOutcome& outcome) {
  JournalEntry entry{item.source_path, item.destination_path, outcome.kind, item.size,
                     outcome.backup ? std::optional<std::string>(display(*outcome.backup)) : std::nullopt,
                     outcome.encrypted};
  entry.mode = outcome.mode;
  entry.modified_ns = outcome.modified_ns;
  entry.copied_size = outcome.copied_size;
  entry.copy_inode = outcome.copy_inode;
  entry.destination_inode = outcome.destination_inode;
  entry.destination_born_ns = outcome.destination_born_ns;
  entry.source_inode = outcome.source_inode;
  entry.source_born_ns = outcome.source_born_ns;
  entry.source_device = outcome.source_device;
  entry.destination_size = outcome.destination_size;
  entry.destination_modified_ns = outcome.destination_modified_ns;
  entry.destination_digest = outcome.destination_digest;
  entry.backup_size = outcome.backup_size;
  entry.backup_modified_ns = outcome.backup_modified_ns;
  if (outcome.replaced_path) entry.replaced_path = display(*outcome.replaced_path);
  return entry;
}

class PlanRun {
 public:
  PlanRun(const OrganizationPlan& plan, const AppSettings& settings, const ExecutionContext& context)
      : plan_(plan),
        settings_(settings),
        context_(context),
        fs_(context.fs != nullptr ? *context.fs : real_file_system()),
        clock_(context.clock != nullptr ? *context.clock : system_clock()),
        own_folder_guard_(context.own_folders, fs_),
        start_(std::chrono::steady_clock::now()) {}

  ExecutionOutcome run();

 private:
  void make_hooks();
  void transfer_items(const std::vector<const PlanItem*>& items);
  // Whether an item may go on to its transfer: its folder made, the
  // verifier of the run's password kept.
  enum class ItemReady { kReady, kFailed, kJournalStopped };
  // Makes the verifier before the run's first sealed file.
  ItemReady ensure_vault_verifier(const PlanItem& item);
  ItemReady ensure_destination_folder(const PlanItem& item, const std::filesystem::path& folder);
  void record_failure(const PlanItem& item, const AppError& error);
  // False, with the run marked stopped, when the journal cannot follow.
  bool journal_kept(const Status& status);
  // Reports item n of `total` in `phase` ("execute", "verify") for every
  // item up to 500 items and every tenth above, when the throttle lets it
  // pass; the last item always.
  void report_progress(std::string_view phase, std::uint64_t n, std::uint64_t total, const PlanItem& item);
  // Says that the run went on to a step without a count of its own.
  void report_step(std::string_view phase, std::uint64_t processed);
  // Puts the copies of the run on stable storage, one flush per file system.
  void flush_copies();
  void verify(const std::vector<const PlanItem*>& items);
  void clean_up();

  const OrganizationPlan& plan_;
  const AppSettings& settings_;
  const ExecutionContext& context_;
  FileSystem& fs_;
  const Clock& clock_;
  OwnFolderGuard own_folder_guard_;
  std::chrono::steady_clock::time_point start_;

  ExecutionReport report_;
  SessionJournal journal_;
  std::unordered_set<std::string> known_folders_;
  std::unordered_set<std::string> listed_folders_;  // in the journal's created folders
  std::vector<std::filesystem::path> created_folders_;
  // The item being transferred, for the hooks that tell the journal.
  struct Current {
    const PlanItem* item = nullptr;
    bool encrypted = false;
    bool intent_recorded = false;
    std::optional<AppError> journal_failure;
  };
  Current current_;
  TransferHooks hooks_;
  std::map<dev_t, std::filesystem::path> unflushed_;  // a folder of each file system with unflushed copies
};

ExecutionOutcome PlanRun::run() {
  std::vector<const PlanItem*> items;
  for (const PlanItem& item : plan_.items) {
    if (item.included) items.push_back(&item);
  }
  log::info(kTarget, "starting plan execution", {log::field("plan", plan_.id), log::field("total", items.size())});

  // The id exists from the start: the journal is kept on disk under it while
  // the run goes on.
  report_.session_id = new_uuid_v4();
  SessionMeta& meta = journal_.meta;
  meta.id = report_.session_id;
  meta.created_at = rfc3339_local_now(clock_);
  meta.roots = plan_.roots;
  meta.output_root = plan_.output_root;
  meta.operation = settings_.operation;

  transfer_items(items);
  if (!report_.cancelled && context_.cancel != nullptr && context_.cancel->load()) {
    // Every file is handled: the flush, verification and clean-up that
    // follow change nothing that a cancellation would spare.
    log::info(kTarget, "cancellation came after the last transfer: the run completes",
              {log::field("processed", report_.succeeded + report_.failures.size())});
  }
  flush_copies();
  meta.created_at = rfc3339_local_now(clock_);

  if (settings_.verify_after_execute) verify(items);
  if (settings_.cleanup_empty_dirs) clean_up();

  for (const OperationFailure& failure : report_.verification_failures) report_.failures.push_back(failure);
  report_.failed = report_.failures.size();
  report_.processed = report_.succeeded + report_.skipped + report_.failed;
  report_.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
  log::info(kTarget, "execution completed",
            {log::field("succeeded", report_.succeeded), log::field("failed", report_.failed),
             log::field("skipped", report_.skipped), log::field("duration_ms", report_.duration_ms),
             log::field("cancelled", report_.cancelled)});
  return ExecutionOutcome{std::move(report_), std::move(journal_)};
}

void PlanRun::make_hooks() {
  hooks_.claims = context_.claims;
  if (context_.transfer_starting) {
    hooks_.starting = [this](const TransferStart& start) -> Status {
      const PlanItem& item = *current_.item;
      const bool copy = settings_.operation == FileOperation::kCopy;
      TransferIntent intent{JournalEntry{item.source_path, item.destination_path,
                                         copy ? TransferKind::kCopy : TransferKind::kRename, item.size, std::nullopt,
                                         current_.encrypted}};
      intent.moving = start.source;
      // A rename keeps its file's inode: the entry of a plain move is then
      // the intent's own, and costs no line of its own.
      if (!copy && !current_.encrypted) {
        intent.entry.destination_inode = start.source.inode;
        intent.entry.destination_born_ns = start.source_born_ns;
        // Its size and time too (a rename keeps them), where the file is the
        // entry itself, not a link's target: on a disk that numbers its files
        // anew they know it after a replug.
        if (file_id_of(start.file) == start.source) note_left_file(intent.entry, start.file);
      }
      if (start.backup) {
        intent.entry.backup_path = display(*start.backup);
        intent.replaced = start.replaced;
        // Its size and time know it after a replug; its own spelling gives it its name back.
        intent.entry.backup_size = start.replaced_size;
        intent.entry.backup_modified_ns = start.replaced_modified_ns;
        if (start.replaced_path) intent.entry.replaced_path = display(*start.replaced_path);
        if (!copy) intent.entry.kind = TransferKind::kOverwrite;
      }
      if (current_.encrypted) {
        // A sealed file settled from its intent still gets its own mode and time back.
        intent.entry.mode = static_cast<std::uint32_t>(start.file.st_mode & 0777);
        intent.entry.modified_ns = nanoseconds_of(start.file.st_mtim);
      }
      Status recorded = context_.transfer_starting(journal_.meta, intent);
      if (recorded) {
        current_.intent_recorded = true;
      } else {
        current_.journal_failure = recorded.error();
      }
      return recorded;
    };
  }
  if (context_.transfer_made) {
    hooks_.made = [this](const FileIdentity& made) -> Status {
      Status recorded = context_.transfer_made(journal_.meta, made);
      if (!recorded) current_.journal_failure = recorded.error();
      return recorded;
    };
  }
}

void PlanRun::transfer_items(const std::vector<const PlanItem*>& items) {
  make_hooks();
  const std::uint64_t total = items.size();
  std::uint64_t handled = 0;
  for (const PlanItem* item_ptr : items) {
    const PlanItem& item = *item_ptr;
    const std::uint64_t n = handled + 1;
    if (context_.cancel != nullptr && context_.cancel->load()) {
      report_.cancelled = true;
      log::warn(kTarget, "execution cancelled by user", {log::field("processed", handled)});
      break;
    }
    handled = n;

    const std::filesystem::path destination(item.destination_path);
    const std::filesystem::path folder = destination.parent_path();
    if (folder.empty() || !destination.has_filename()) {
      report_.failures.push_back(OperationFailure{item.source_path, item.destination_path, "INVALID_INPUT",
                                                  "Destination has no valid parent folder"});
      continue;
    }
    if (auto refused = own_folder_guard_.refusal(item)) {
      log::error(kTarget, "file transfer refused",
                 {log::field("source", item.source_path), log::field("destination", item.destination_path),
                  log::field("error", format_app_error(*refused))});
      record_failure(item, *refused);
      continue;
    }
    const ItemReady ready = ensure_destination_folder(item, folder);
    if (ready == ItemReady::kJournalStopped) break;
    if (ready == ItemReady::kFailed) continue;

    const bool encrypted = is_encrypted_item(item.is_sensitive, settings_);
    if (encrypted) {
      const ItemReady sealable = ensure_vault_verifier(item);
      if (sealable == ItemReady::kJournalStopped) break;
      if (sealable == ItemReady::kFailed) continue;
    }
    current_ = Current{&item, encrypted, false, std::nullopt};
    TransferRequest request{std::filesystem::path(item.source_path), destination, settings_.operation,
                            settings_.conflict_policy, item.is_link};
    request.hooks = &hooks_;
    auto outcome = encrypted
                       ? transfer_file_sealed(request, context_.vault_password, clock_, fs_)
                       : transfer_file(request, clock_, fs_);
    if (current_.journal_failure) {
      // Nothing of this transfer happened after its record failed.
      (void)journal_kept(fail(std::move(*current_.journal_failure)));
      break;
    }
    if (outcome) {
      report_.bytes_processed += item.size;
      ++report_.succeeded;
      journal_.entries.push_back(journal_entry(item, *outcome));
      if (outcome->unflushed_device) unflushed_.try_emplace(*outcome->unflushed_device, folder);
      journal_.meta.file_count = report_.succeeded;
      journal_.meta.total_bytes = report_.bytes_processed;
      if (log::enabled(log::Level::kDebug, kTarget)) {
        log::debug(kTarget, "file transferred",
                   {log::field("source", item.source_path), log::field("destination", item.destination_path)});
      }
      if (context_.journal_updated && !journal_kept(context_.journal_updated(journal_))) {
        report_progress("execute", n, total, item);
        break;
      }
    } else {
      // Said at once: until then recovery would take a file that reached
      // the destination some other way for the one this run moved.
      const bool journal_stopped = current_.intent_recorded && context_.transfer_failed &&
                                   !journal_kept(context_.transfer_failed(journal_.meta));
      const AppError& error = outcome.error();
      if (error.is<errors::PathNotFound>()) {
        ++report_.skipped;
        log::warn(kTarget, "file no longer exists, skipping", {log::field("source", item.source_path)});
      } else {
        log::error(kTarget, "file transfer failed",
                   {log::field("source", item.source_path), log::field("destination", item.destination_path),
                    log::field("error", format_app_error(error))});
      }
      record_failure(item, error);
      if (journal_stopped) {
        report_progress("execute", n, total, item);
        break;
      }
    }
    report_progress("execute", n, total, item);
  }
}

PlanRun::ItemReady PlanRun::ensure_destination_folder(const PlanItem& item, const std::filesystem::path& folder) {
  if (known_folders_.contains(folder.native())) return ItemReady::kReady;
  const auto failed = [&](const AppError& error) {
    log::error(kTarget, "failed to create destination folder",
               {log::field("dir", display(folder)), log::field("error", format_app_error(error))});
    record_failure(item, error);
    return ItemReady::kFailed;
  };
  std::vector<std::filesystem::path> missing;  // innermost first
  for (std::filesystem::path walk = folder; !walk.empty(); walk = walk.parent_path()) {
    auto there = fs_.stat(walk);
    if (there) break;
    // Only a look that finds nothing makes a folder missing: one the run
    // cannot look at (no search permission above it, a failing disk) may
    // well stand, the user's own, and an undo removes what the journal
    // lists as made.
    if (there.error() != ENOENT) return failed(error_from_errno(walk, there.error()));
    missing.push_back(walk);
    if (walk == walk.parent_path()) break;
  }
  if (missing.empty()) {
    known_folders_.insert(folder.native());
    return ItemReady::kReady;
  }
  // Listed before they are made, outer ones first, and kept listed whatever
  // happens next: an undo passes over a folder that is missing, while one
  // made without a record would stay behind for good.
  const std::size_t listed = journal_.created_dirs.size();
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!listed_folders_.insert(it->native()).second) continue;
    created_folders_.push_back(*it);
    journal_.created_dirs.push_back(display(*it));
  }
  if (journal_.created_dirs.size() != listed && context_.folders_creating &&
      !journal_kept(context_.folders_creating(journal_))) {
    return ItemReady::kJournalStopped;
  }
  if (auto made = create_dir_all(folder, kFolderMode, fs_); !made) return failed(made.error());
  for (const std::filesystem::path& dir : missing) known_folders_.insert(dir.native());
  return ItemReady::kReady;
}

PlanRun::ItemReady PlanRun::ensure_vault_verifier(const PlanItem& item) {
  // Without a password the transfer fails on its own, sealing nothing.
  if (journal_.vault_verifier || !context_.vault_password) return ItemReady::kReady;
  auto verifier = hash_password(*context_.vault_password);
  if (!verifier) {
    log::error(kTarget, "file transfer failed",
               {log::field("source", item.source_path), log::field("destination", item.destination_path),
                log::field("error", format_app_error(verifier.error()))});
    record_failure(item, verifier.error());
    return ItemReady::kFailed;
  }
  journal_.vault_verifier = std::move(*verifier);
  if (context_.verifier_made && !journal_kept(context_.verifier_made(journal_))) return ItemReady::kJournalStopped;
  return ItemReady::kReady;
}

bool PlanRun::journal_kept(const Status& status) {
  if (status) return true;
  report_.journal_error = journal_stop_text(status.error());
  log::error(kTarget, "execution stopped: the session journal cannot be written",
             {log::field("session", journal_.meta.id), log::field("error", format_app_error(status.error()))});
  return false;
}

void PlanRun::record_failure(const PlanItem& item, const AppError& error) {
  report_.failures.push_back(failure_from_error(item.source_path, item.destination_path, error));
}

void PlanRun::report_progress(std::string_view phase, std::uint64_t n, std::uint64_t total, const PlanItem& item) {
  if (context_.events == nullptr) return;
  const std::uint64_t step = total <= kFineProgressLimit ? 1 : kCoarseProgressStep;
  if (n % step != 0 && n != total) return;
  // The throttle is asked on every candidate, also the last one, whose
  // answer does not matter: the last item is always reported.
  bool allowed = false;
  if (context_.progress_tick != nullptr) {
    allowed = throttle_progress(*context_.progress_tick, clock_);
  } else {
    allowed = true;
  }
  if (!allowed && n != total) return;
  emit_progress(*context_.events, phase, n, total, item.file_name,
                report_.failures.size() + report_.verification_failures.size());
}

void PlanRun::report_step(std::string_view phase, std::uint64_t processed) {
  if (context_.events == nullptr) return;
  emit_progress(*context_.events, phase, processed, std::nullopt, "",
                report_.failures.size() + report_.verification_failures.size());
}

void PlanRun::flush_copies() {
  if (!unflushed_.empty()) report_step("flush", report_.succeeded);
  for (const auto& [device, folder] : unflushed_) {
    auto opened = fs_.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto flushed = opened ? fs_.syncfs(opened->get()) : OsStatus(std::unexpected(opened.error()));
    if (!flushed) {
      // The sources are all still there: a copy lost to a power cut now
      // loses nothing, so the run stands, but it is said.
      log::error(kTarget, "copies could not be flushed to disk",
                 {log::field("dir", display(folder)),
                  log::field("error", SourceError::from_errno(flushed.error()).text())});
    }
  }
  unflushed_.clear();
}

void PlanRun::verify(const std::vector<const PlanItem*>& items) {
  const std::uint64_t total = items.size();
  std::uint64_t n = 0;
  for (const PlanItem* item : items) {
    auto failure = verify_planned_item(*item, is_encrypted_item(item->is_sensitive, settings_), settings_,
                                       context_.vault_password, fs_);
    if (failure) {
      report_.verification_failures.push_back(std::move(*failure));
    } else {
      ++report_.verified;
    }
    report_progress("verify", ++n, total, *item);
  }
}

void PlanRun::clean_up() {
  report_step("cleanup", 0);
  bool stopped = false;
  RemovalHook about_to_remove;
  if (context_.folder_removing) {
    about_to_remove = [&](const RemovedDir& dir) {
      Status recorded = context_.folder_removing(journal_, dir);
      if (recorded) return true;
      log::error(kTarget, "empty folder clean-up stopped: the session journal cannot be written",
                 {log::field("session", journal_.meta.id), log::field("error", format_app_error(recorded.error()))});
      stopped = true;
      return false;
    };
  }
  for (const std::string& root : plan_.roots) {
    if (stopped) break;
    report_.empty_dirs_removed += remove_empty_dirs(std::filesystem::path(root), created_folders_, fs_,
                                                    &journal_.removed_dirs, about_to_remove, context_.own_folders);
  }
}

}  // namespace

void keep_journal_with(ExecutionContext& context, JournalCheckpoint& checkpoint) {
  context.transfer_starting = [&checkpoint](const SessionMeta& meta, const TransferIntent& intent) {
    return checkpoint.record_intent(meta, intent);
  };
  context.transfer_made = [&checkpoint](const SessionMeta& meta, const FileIdentity& made) {
    return checkpoint.record_made(meta.id, made);
  };
  context.transfer_failed = [&checkpoint](const SessionMeta& meta) { return checkpoint.record_failed(meta.id); };
  context.verifier_made = [&checkpoint](const SessionJournal& journal) { return checkpoint.record_verifier(journal); };
  context.folders_creating = [&checkpoint](const SessionJournal& journal) {
    return checkpoint.record_folders(journal);
  };
  context.journal_updated = [&checkpoint](const SessionJournal& journal) { return checkpoint.update(journal); };
  context.claims = &checkpoint.claims();
}

ExecutionOutcome execute_plan(const OrganizationPlan& plan, const AppSettings& settings,
                              const ExecutionContext& context) {
  return PlanRun(plan, settings, context).run();
}

}  // namespace ordanex
