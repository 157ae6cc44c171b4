#pragma once
// Undoing one recorded session: the body of the undo command's worker.

#include <filesystem>
#include <optional>
#include <string_view>

#include "analysis/event_sink.hpp"
#include "base/app_error.hpp"
#include "base/time.hpp"
#include "fs/file_system.hpp"
#include "state/app_state.hpp"
#include "state/secret_text.hpp"
#include "undo/undo_report.hpp"

namespace ordanex {

// Plays the journal of session `session_id` in `sessions_dir` backwards:
//  1. folds the pending logs of runs that died back into their journals
//     (recover_interrupted_journals), then loads the journal
//     (load_session_journal's errors are returned at once, no file of the
//     user touched, nothing sent); a journal already marked reverted gives
//     SessionAlreadyReverted; then check_undoable's refusals (the session's
//     pending log could not be folded in; a sealed entry that would fail
//     for a cause the user can remove; vault files standing while there is
//     no `password`, or one that does not match the session's) are
//     returned with nothing touched and nothing sent, so the session can be
//     undone later;
//  2. sends progress "undo" 0 of the entry count, logs INFO "starting undo";
//     makes the folders the run removed again (make_removed_dirs_again);
//  3. undoes every entry newest first (undo_entry), putting an overwritten
//     file's backup back after its entry succeeded (a backup that cannot
//     get the destination back, something standing there, fails the entry
//     with kBackupKeptPrefix naming where it stays, though its file is
//     back); a failed entry is logged (ERROR "failed to undo file"),
//     recorded and passed over. An entry whose file is not found, that an
//     earlier session's undo took home from where this entry took it (that
//     session's journal marks it restored), fails "The undo of an earlier
//     session ({id}) already took the file at {destination} home to
//     {path}". A copy whose source is gone, that an earlier session's undo
//     took home (as above), is removed while it holds that file's content
//     instead of going to the source's place. A later step that took the
//     entry's file (JournalEntry::taken_file) carries it on, also to
//     another file system under a new inode; without a birth time to prove
//     it, a file standing at the destination with the entry's inode number
//     is not its own while such a step took its own away since. An
//     entry whose destination holds a file of a later session
//     (LaterSessions::session_claiming) fails touching nothing:
//     InvalidInput "A later session ({id}) put a file at {destination}:
//     undo it first" (reverted: "... that its undo could not move back:
//     move that file away first"). A moved or copied file of this session
//     that is not at its destination and that a later session moved on or
//     set aside (LaterSessions::whereabouts: by a chain of places from the
//     destination, the file known by its inode and birth time), with no
//     later session's file standing at its destination that the later
//     session's undo could still take back, fails touching nothing while
//     that session's undo would bring it back: "A later session ({id})
//     moved the file at {destination} on to {path}: undo it first", or
//     "... set the file at {destination} aside as {path}: undo it first";
//     so does one that such a session moved away while nothing stands at
//     its destination and something stands where the session put it (the
//     user saved it anew there). Where the entry's own file is proven in
//     neither place, and a later step, not undone, took a file from one of
//     its places (LaterSessions::step_from_places: whatever file, an edit
//     an editor saved anew, a file a disk numbered anew, an older journal's
//     move by copy and delete, a copy whose original went since), the entry
//     fails touching nothing while that session is not reverted: "A later
//     session ({id}) moved the file at {destination} on to {path}: undo it
//     first" ("... copied the file at {destination} to {path}, and the
//     file at {destination} went since: undo it first"), and the session
//     stays undoable; once that session is reverted, a file standing at the
//     destination is not this session's and stays ("The file at
//     {destination} is not the one this session left there: ..."). On a
//     disk that numbers its files anew at each mount, a file is proven by
//     its place, size and modification time (numbers_files_anew), and by
//     its content where a step recorded its digest. A vault file of this
//     session is followed the same way: one a later run carried on is
//     opened back from where it lies once that run is reverted without
//     bringing it back; a file standing at its destination after a later
//     step moved it away is never opened. An undo
//     that takes a file home from elsewhere than its destination (or a
//     copy's undo that moves the copy to the original's place) records
//     where from (JournalEntry::restored_from). Once that session is reverted without
//     bringing it back, the file comes home from where it lies (a copy is
//     removed there, only while it is still the copy this session made),
//     whatever stands at the destination stays there, and the entry's
//     backup then gets the destination back when it is free. The later
//     sessions' journals are read once. Each move back (and each vault
//     file's undo) is first announced in the session's pending log with the
//     identities of the file going back and of its backup, and the place it
//     is taken from when that is not the destination (and marked there when
//     it fails), so a recovery after a kill finishes the step it was cut off
//     in, and marks the entries whose files came back. An entry an earlier undo marked back counts as
//     restored without being done again. An overwrite whose own file is
//     gone from its destination, with nothing standing there, gives the
//     file it set aside its place back (the journal says so first, so no
//     later undo takes that file for the entry's own); the entry fails;
//  4. removes the journal's listed folders that are (now) empty, deepest
//     first;
//  5. marks the journal reverted with the local time and saves it to the
//     very file it was loaded from. Only a vault file opens a sealed file
//     back, and only this undo opens it: while an entry failed that leaves
//     sealed content in no plain file at its source (leaves_sealed_content:
//     a sealed move; a sealed copy whose source is gone or changed; a vault
//     file this run carried on as a plain file), the journal is saved
//     unreverted instead, and the next undo tries the rest again; so is a
//     session with an entry a later session holds (above). The entries
//     this undo brought back are marked so, also in a journal marked
//     reverted: only the failed ones still hold files there. A failed save is returned
//     as the error: the files are back, the stored journal stays unmarked,
//     no "done" is sent, and the session's pending log keeps what this undo
//     brought back, for the next undo to count as restored;
//  6. sends progress "done" (restored of the entry count, the failures) and
//     gives the report.
// `password` is the vault password held in memory, or none; it opens the
// vault files of encrypted entries. Undo is never cancelled: it reads no
// cancel flag. Run it on a worker thread; it holds no lock.
Result<UndoReport> undo_worker(const std::filesystem::path& sessions_dir, std::string_view session_id,
                               const std::optional<SecretText>& password, EventSink& events,
                               FileSystem& fs = real_file_system(), const Clock& clock = system_clock());

// The same with the sessions folder and the vault password of `state` (the
// password is copied once, under its lock).
Result<UndoReport> undo_worker(const AppState& state, std::string_view session_id, EventSink& events,
                               FileSystem& fs = real_file_system());

}  // namespace ordanex
