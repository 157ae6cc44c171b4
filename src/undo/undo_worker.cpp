#include "undo/undo_worker.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "analysis/progress_event.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "executor/journal_checkpoint.hpp"
#include "fs/file_identity.hpp"
#include "fs/folders.hpp"
#include "storage/session_files.hpp"
#include "undo/earlier_returns.hpp"
#include "undo/later_sessions.hpp"
#include "undo/removed_folders.hpp"
#include "undo/undo_entry.hpp"
#include "undo/undo_messages.hpp"
#include "undo/undo_preconditions.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::executor";

std::size_t component_count(const std::filesystem::path& path) {
  return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

// Removes the listed folders that are empty, most path components first;
// equal depths keep the journal's order. Missing, non-empty, unlistable and
// relative ones are passed over.
std::uint64_t remove_listed_dirs(const std::vector<std::string>& listed, FileSystem& fs) {
  std::vector<std::filesystem::path> dirs;
  for (const std::string& text : listed) {
    std::filesystem::path dir(text);
    if (dir.is_absolute()) dirs.push_back(std::move(dir));
  }
  std::stable_sort(dirs.begin(), dirs.end(), [](const auto& a, const auto& b) {
    return component_count(a) > component_count(b);
  });
  std::uint64_t removed = 0;
  for (const std::filesystem::path& dir : dirs) {
    if (auto gone = remove_dir_if_empty(dir, fs); gone && *gone) ++removed;
  }
  return removed;
}

// The intent of undoing `entry`: the file at its destination that goes
// back, and the backup that then gets the destination's name back, each
// known by its identity; the file going back also by its size and time (a
// rename keeps them), which know it on a disk that numbers its files anew
// once that is plugged in again.
TransferIntent undo_intent(const JournalEntry& entry, const std::optional<EntryStatus>& here, FileSystem& fs) {
  TransferIntent intent{entry, true};
  if (here) {
    intent.moving = file_id_of(here->info);
    note_left_file(intent.entry, here->info);
  }
  if (entry.backup_path) {
    // The backup as it stands now: its size and time know it after a replug.
    if (auto info = entry_at(*entry.backup_path, fs)) {
      intent.replaced = file_id_of(*info);
      intent.entry.backup_size = static_cast<std::uint64_t>(info->st_size);
      intent.entry.backup_modified_ns = nanoseconds_of(info->st_mtim);
    }
  }
  return intent;
}

// Whether the move `entry` goes back with a file other than the one its
// journal knows at its destination (not proven the one it left there): one
// an editor saved anew there, or any file under an older journal that noted
// no inode. A later copy of that place knows its source came home only by
// the file actually taken.
bool takes_unrecorded_file(const JournalEntry& entry, const std::optional<EntryStatus>& here, LaterSessions& later) {
  if (!here || entry.kind == TransferKind::kCopy || entry.encrypted) return false;
  return !later.is_left_file(entry, *here);
}

// Undoes `entry`, each move back (and each vault file's undo) first
// announced in the session's pending log with the identities of the file
// going back and of its backup (and marked there when it fails), so a
// recovery after a kill finishes the step it was cut off in. An entry whose
// own file was gone, and whose set-aside file got the destination back,
// fails as its file is not found; only a return of that file cut short is
// finished. `from`, when given, is where the entry's own file lies instead
// of its destination (`here` being what stands there): it goes home from
// there, announced with that place, so that a recovery looks for it there.
Status undo_recorded(const JournalEntry& entry, const std::optional<EntryStatus>& here,
                     const std::optional<SecretText>& password, const SessionMeta& log_meta, JournalCheckpoint& intents,
                     FileSystem& fs, const std::optional<std::filesystem::path>& from = std::nullopt,
                     const std::optional<std::filesystem::path>& source_home = std::nullopt, bool copy_anew = false,
                     bool unrecorded_file = false) {
  if (entry.undone == UndoneState::kBackupReturned) {
    (void)restore_backup(entry, fs, &intents.claims());  // finishes a return that was cut short
    return fail(backup_returned_error(entry, fs));
  }
  // A move back may be cut short between its copy and the removal of the
  // destination, or before an overwrite's backup gets the destination's
  // name back; its intent lets recovery finish that step, and a name it
  // claims on a disk without no-replace renames is noted under it. So is a
  // plain copy's undo that puts a file at a name: the file the copy
  // replaced back at its own, or the copy back at its original's where that
  // is gone. One that only removes its copy needs none.
  const bool announced = entry.kind != TransferKind::kCopy || entry.encrypted || entry.backup_path ||
                         !fs.stat(std::filesystem::path(entry.source_path));
  if (announced) {
    TransferIntent intent = undo_intent(entry, here, fs);
    if (from) {
      intent.taken_from = from->native();
    } else if (unrecorded_file) {
      intent.taken_from = entry.destination_path;  // a recovery notes it as the undo's end does
    }
    (void)intents.record_intent(log_meta, intent);  // logged; the file goes back anyway
  }
  // The file a move back makes at the source is known by its identity: a
  // recovery removes only that one, never a file someone put there.
  const AnnounceMade made = [&](const FileIdentity& copy) {
    (void)intents.record_made(log_meta.id, copy);  // logged; the file goes back anyway
    return Status{};
  };
  JournalEntry taken = entry;
  if (from) {
    taken.destination_path = from->native();
    taken.backup_path.reset();  // it gets the destination back afterwards (restore_backup)
    // Proved by the chain: a move to another file system on the way gave it another inode.
    if (here && taken.copy_inode) taken.copy_inode = static_cast<std::uint64_t>(here->info.st_ino);
  }
  // A later undo brought the copy back across file systems: the copy as it
  // stands, still checked by its size and content.
  if (copy_anew && here && taken.copy_inode) taken.copy_inode = static_cast<std::uint64_t>(here->info.st_ino);
  Status undone =
      undo_entry(taken, password, fs, announced ? made : AnnounceMade(), source_home, &intents.claims());
  if (!undone && announced) (void)intents.record_failed(log_meta.id);  // logged; a failed entry stays as it is
  return undone;
}

// Whether the undo of `entry` looks for its file where a later session may
// have moved it on or set it aside: one not yet back (a vault file too: a
// later run carries it on as a plain file).
bool follows_its_file(const JournalEntry& entry) { return !entry.undone; }

// What a later session did with the place `entry` left its file at.
struct LaterHold {
  // The session whose file stands there (LaterSessions::session_claiming).
  std::optional<SessionMeta> claimer;
  // Where the entry's own file lies, moved on or set aside by a later session.
  std::optional<LaterSessions::Whereabouts> lying;
  // Where it is proven in neither place: the newest later step that took a
  // file from one of its places (LaterSessions::step_from_places).
  std::optional<LaterSessions::StepFrom> step;
};

LaterHold later_hold(const JournalEntry& entry, const std::optional<EntryStatus>& here, LaterSessions& later) {
  LaterHold hold{later.session_claiming(entry, here), std::nullopt, std::nullopt};
  // Only where this session's own file is not in its place: what stands
  // there instead is not the entry's when its own lies elsewhere.
  if (here && later.is_left_file(entry, *here)) {
    // Proven its own (by its birth time, or by its size and time on a disk
    // that numbers its files anew), it is, whoever put it back. By its
    // inode number alone it is its own unless a later step took its own
    // away since.
    if (later.proves_left_file(entry, *here) || !follows_its_file(entry) || !later.moved_away_since(entry)) {
      return hold;
    }
  }
  // Its own file came back as a copy, which no number recorded knows: a
  // later session carried it to another disk, and its undo brought it back.
  if (here && follows_its_file(entry) && later.returned_anew(entry, *here)) return hold;
  if (!follows_its_file(entry)) return hold;
  hold.lying = later.whereabouts(entry);
  // A file changed where a later session put it tells only while nothing
  // stands at the destination: otherwise that may be the user's own save.
  if (hold.lying && !hold.lying->recorded && here) hold.lying.reset();
  if (!hold.claimer && !hold.lying) hold.step = later.step_from_places(entry, !here.has_value());
  return hold;
}

// The failure of an entry whose file a later session holds, touching
// nothing, until that session is undone (or, when its undo could not move
// its own file back, until that file is moved away).
AppError held_by(const JournalEntry& entry, const LaterHold& hold, SessionNames& names) {
  if (hold.claimer) return later_put_file_there(names, *hold.claimer, entry.destination_path);
  if (hold.step) {
    const LaterSessions::StepFrom& step = *hold.step;
    if (step.copied) return later_copied_file_gone_since(names, step.session, entry.destination_path, step.to);
    return later_moved_file_on(names, step.session, entry.destination_path, step.to);
  }
  const LaterSessions::Whereabouts& lying = *hold.lying;
  if (lying.set_aside) return later_set_file_aside(names, lying.session, entry.destination_path, lying.path);
  return later_moved_file_on(names, lying.session, entry.destination_path, lying.path);
}

// Where an earlier session's undo took the source of the copy `entry` home,
// or, where the source was that session's own copy, which its undo removed,
// the original of that copy (and on, where an older undo took that home in
// turn); while nothing stands at the source any more.
std::optional<std::filesystem::path> copy_source_home(const JournalEntry& entry, EarlierReturns& earlier,
                                                      FileSystem& fs) {
  if (entry.kind != TransferKind::kCopy || entry.encrypted || !entry.source_inode) return std::nullopt;
  const std::filesystem::path source(entry.source_path);
  if (!source.is_absolute() || fs.stat(source)) return std::nullopt;
  const auto went_home = [&](const std::filesystem::path& place, const JournalEntry& by) {
    auto back = earlier.took_home(place, by);
    return back ? back : earlier.removed_copy(place, by);
  };
  auto back = went_home(source, entry);
  if (!back) return std::nullopt;
  // Where that home is gone too, an undo older still may have taken its
  // file on home from there: the copy's source came home there in the end.
  std::set<std::filesystem::path> passed{source};
  while (!fs.stat(back->home) && passed.insert(back->home).second) {
    auto further = went_home(back->home, back->entry);
    if (!further) break;
    back = std::move(further);
  }
  return back->home;
}

// The later session to undo first when the original of the copy `entry`
// (still standing at its destination) is gone from its place because that
// session moved it on: the copy is not the only version, and the undo
// takes it back only once the original is home to compare it with.
std::optional<SessionMeta> original_moved_on(const JournalEntry& entry, const std::optional<EntryStatus>& here,
                                             LaterSessions& later, FileSystem& fs) {
  if (entry.kind != TransferKind::kCopy || entry.encrypted || !here) return std::nullopt;
  const std::filesystem::path source(entry.source_path);
  if (!source.is_absolute() || fs.stat(source)) return std::nullopt;
  return later.session_holding(source);
}

// An entry whose file is not found: when an earlier session's undo took that
// very file home from where this entry took it, the failure says so.
std::optional<AppError> taken_home_already(const JournalEntry& entry, const AppError& error, EarlierReturns& earlier,
                                           SessionNames& names) {
  if (entry.kind == TransferKind::kCopy || entry.encrypted || !error.get_if<errors::PathNotFound>()) {
    return std::nullopt;
  }
  const std::filesystem::path source(entry.source_path);
  if (!source.is_absolute()) return std::nullopt;
  auto back = earlier.took_home(source, entry);
  if (!back) return std::nullopt;
  return earlier_undo_took_file_home(names, back->session, entry.destination_path, back->home);
}

}  // namespace

Result<UndoReport> undo_worker(const std::filesystem::path& sessions_dir, std::string_view session_id,
                               const std::optional<SecretText>& password, EventSink& events, FileSystem& fs,
                               const Clock& clock) {
  auto journal_path = session_journal_path(sessions_dir, session_id);
  if (!journal_path) return fail(std::move(journal_path.error()));
  // A run that died leaves the tail of its journal in a pending log until
  // it is folded back in; undoing the saved part alone would mark the
  // session reverted with files of it still moved. The checkpoint folds it
  // (and settles what an undo that died left), then keeps this undo's
  // intents in the session's log.
  JournalCheckpoint intents(sessions_dir, fs);
  auto loaded = load_session_journal(sessions_dir, session_id, fs);
  if (!loaded) return fail(std::move(loaded.error()));
  SessionJournal journal = std::move(*loaded);
  if (journal.meta.reverted) return fail(errors::SessionAlreadyReverted{std::string(session_id)});
  // What would keep part of the session from coming back refuses the undo
  // before anything changes, where it can be foreseen.
  LaterSessions later(sessions_dir, journal.meta, fs);
  EarlierReturns earlier(sessions_dir, journal.meta, fs);
  SessionNames names(sessions_dir, fs);
  if (Status undoable = check_undoable(sessions_dir, session_id, journal, password, later, fs); !undoable) {
    return fail(std::move(undoable.error()));
  }

  const std::uint64_t total = journal.entries.size();
  emit_progress(events, "undo", 0, total, "", 0);
  log::info(kTarget, "starting undo", {log::field("session", journal.meta.id), log::field("entries", total)});

  // Folders the run removed come back first, as they were, so the files
  // that lived in them return into them.
  make_removed_dirs_again(journal.removed_dirs, fs);

  UndoReport report;
  report.session_id = journal.meta.id;
  SessionMeta log_meta = journal.meta;
  log_meta.id = std::string(session_id);
  // The entries this undo brought back, marked so (a later undo of a session
  // that stays undoable counts them without touching them).
  std::vector<JournalEntry*> brought_back;
  // A sealed file that did not come back, with its content in no plain
  // file at its source, or a file whose place a later session holds: only
  // a later undo of this session brings it back, so the session stays
  // undoable.
  bool sealed_left = false;
  bool held_by_later = false;
  for (auto entry = journal.entries.rbegin(); entry != journal.entries.rend(); ++entry) {
    if (entry->undone == UndoneState::kRestored) {
      // Finishes a return that was cut short.
      if (Status back = restore_backup(*entry, fs, &intents.claims()); !back) {
        report.failures.push_back(failure_from_error(entry->source_path, entry->destination_path, back.error()));
        continue;
      }
      ++report.restored;
      continue;
    }
    const std::optional<EntryStatus> here = entry_born_at(entry->destination_path, fs);
    const LaterHold hold = later_hold(*entry, here, later);
    const bool unrecorded_file = takes_unrecorded_file(*entry, here, later);
    // The later session that moved this session's file on or set it aside
    // is reverted and could not bring it back: it comes home from where it
    // lies, proved this session's own; whatever stands at the destination
    // stays there.
    const bool from_where_it_lies = hold.lying && hold.lying->recorded && hold.lying->session.reverted;
    // A later step took a file from one of its places, and its file is
    // proven nowhere: that session's undo may bring it back, so nothing is
    // taken; a file at the destination after that step is not this session's.
    const bool step_pending = hold.step && !hold.step->session.reverted;
    const bool not_its_own = hold.step && !step_pending && here;
    const bool claimed = !from_where_it_lies && (hold.claimer || hold.lying || step_pending || not_its_own);
    // A copy whose original is gone goes back to the original's place: the
    // undo takes it home.
    const bool copy_goes_home = entry->kind == TransferKind::kCopy && !entry->encrypted && here &&
                                !fs.stat(std::filesystem::path(entry->source_path));
    Status undone;
    if (from_where_it_lies) {
      undone = undo_recorded(*entry, hold.lying->found, password, log_meta, intents, fs, hold.lying->path);
    } else if (not_its_own) {
      undone = fail(not_this_sessions_file(names, hold.step->session, entry->destination_path, hold.step->to));
    } else if (claimed) {
      held_by_later = true;
      undone = fail(held_by(*entry, hold, names));
    } else if (auto source_home = copy_source_home(*entry, earlier, fs);
               auto mover = source_home ? std::nullopt : original_moved_on(*entry, here, later, fs)) {
      held_by_later = true;
      undone = fail(later_moved_original_on(names, *mover, entry->source_path));
    } else {
      const bool copy_anew = entry->kind == TransferKind::kCopy && !entry->encrypted && here && entry->copy_inode &&
                             static_cast<std::uint64_t>(here->info.st_ino) != *entry->copy_inode &&
                             later.brought_back_anew(*entry);
      undone = undo_recorded(*entry, here, password, log_meta, intents, fs, std::nullopt, source_home, copy_anew,
                             unrecorded_file);
    }
    if (!undone) {
      log::error(kTarget, "failed to undo file",
                 {log::field("destination", entry->destination_path),
                  log::field("error", format_app_error(undone.error()))});
      if (leaves_sealed_content(*entry, undone.error(), fs)) sealed_left = true;
      AppError failure = std::move(undone.error());
      if (!claimed && !from_where_it_lies) {
        if (auto home = taken_home_already(*entry, failure, earlier, names)) failure = std::move(*home);
      }
      // Its own file still lies where a later session put it: the place is not the backup's.
      if (!claimed && !from_where_it_lies && !entry->undone && backup_can_take_its_place_back(*entry, fs)) {
        // Marked on disk first: a later undo must never take the file that
        // gets the destination's name back for the entry's own.
        entry->undone = UndoneState::kBackupReturned;
        if (save_session_journal_file(*journal_path, journal, fs)) {
          (void)restore_backup(*entry, fs, &intents.claims());  // a failure keeps the backup: the error below tells
          failure = backup_returned_error(*entry, fs);
        } else {
          entry->undone.reset();
        }
      }
      report.failures.push_back(failure_from_error(entry->source_path, entry->destination_path, failure));
      continue;
    }
    brought_back.push_back(&*entry);
    // Where it took the file home from, when that was not a removal: a
    // later copy of that place knows from it that its source came home.
    if (from_where_it_lies) {
      entry->restored_from = hold.lying->path.native();
      entry->restored_from_inode = static_cast<std::uint64_t>(hold.lying->found.info.st_ino);
    } else if ((copy_goes_home && fs.stat(std::filesystem::path(entry->source_path))) ||
               unrecorded_file) {
      entry->restored_from = entry->destination_path;
      entry->restored_from_inode = static_cast<std::uint64_t>(here->info.st_ino);
    }
    // Its file is back; a file it had replaced that cannot get the
    // destination back (something stands there) is told, not only logged.
    if (Status back = restore_backup(*entry, fs, &intents.claims()); !back) {
      report.failures.push_back(failure_from_error(entry->source_path, entry->destination_path, back.error()));
      continue;
    }
    ++report.restored;
  }
  report.failed = report.failures.size();
  report.removed_dirs = remove_listed_dirs(journal.created_dirs, fs);

  // Marked also when the session ends reverted: an entry brought back
  // holds no file any more, which later sessions' undos must know (a freed
  // inode number may come back at its place); only the failed ones still do.
  for (JournalEntry* entry : brought_back) entry->undone = UndoneState::kRestored;
  if (sealed_left || held_by_later) {
    log::warn(kTarget,
              sealed_left ? "session left undoable: an encrypted file could not be restored"
                          : "session left undoable: a later session holds the place of a file",
              {log::field("session", journal.meta.id), log::field("failed", report.failed)});
  } else {
    journal.meta.reverted = true;
    journal.meta.reverted_at = rfc3339_local_now(clock);
  }
  log::info(kTarget, "undo completed",
            {log::field("restored", report.restored), log::field("failed", report.failed),
             log::field("removed_dirs", report.removed_dirs)});
  // Back to the very file it came from: a journal whose stored id differs
  // from its file name must not be saved as a second session. Once it is
  // saved, the intents have nothing left to tell; a journal that could not
  // be saved keeps them as the record of what this undo brought back, which
  // the next undo folds in and counts as restored.
  if (Status saved = save_session_journal_file(*journal_path, journal, fs); !saved) {
    return fail(std::move(saved.error()));
  }
  intents.discard_log();

  emit_progress(events, "done", report.restored, total, "", report.failed);
  return report;
}

Result<UndoReport> undo_worker(const AppState& state, std::string_view session_id, EventSink& events, FileSystem& fs) {
  return undo_worker(state.paths->sessions_dir, session_id, current_vault_password(state), events, fs);
}

}  // namespace ordanex
