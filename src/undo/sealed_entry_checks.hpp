#pragma once
// What an undo can tell, before it changes anything, of the sealed entries
// it is to open back.

#include <cstddef>
#include <filesystem>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "storage/session_journal.hpp"
#include "undo/later_sessions.hpp"
#include "undo/session_label.hpp"

namespace ordanex {

// Nothing but its undo opens a vault file: an entry that would fail for a
// cause the user can remove refuses the whole undo instead, before anything
// changes. Looks at the encrypted entries of `journal`,
// the journal of a session in `sessions_dir`, newest first as the undo
// takes them, and gives the first cause found:
//  - a vault file at its destination whose head cannot be read (no key is
//    derived): the reading error;
//  - a vault file missing from its destination that later sessions, not yet
//    reverted, moved on and that stands where the last of them put it:
//    InvalidInput naming that session, to be undone first. A vault file
//    simply gone is passed over: its entry fails on its own;
//  - a vault file that a later session, not yet reverted, set aside under a
//    backup name to put its own file there (an overwrite): the same
//    refusal, naming it (or the last one that moved the backup on). Only
//    a backup name beside the vault file leads to the later sessions;
//  - anything at the entry's source: InvalidInput kOriginalTakenPrefix;
//  - the nearest thing standing above the source is not a folder (a link
//    that points nowhere included): Io ENOTDIR naming it; or this process
//    may not write into that folder: the error of that;
//  - a file system without room for the plain files going to it (each as
//    long as its vault file's ciphertext) or without an inode for each,
//    taken in the undo's order (a vault file removed from the same file
//    system gives its room and its inode to the next): Io ENOSPC naming the
//    folder they go to.
// A vault file standing where a later session, not yet reverted, put a file
// of its own is that session's: only a backup name beside it is looked at
// (the refusal above); its entry fails on its own, and so does a file
// standing where a later step moved the session's own vault file away from
// (LaterSessions::moved_away_since): never opened. An encrypted copy whose
// source still stands only loses its vault file,
// and so does a sealed file an earlier undo already opened back
// (sealed_file_return): only that vault file's head is read. Entries an
// earlier undo marked (JournalEntry::undone), and sealed files back with
// their vault files gone, are passed over. Entries with paths that are not absolute
// are passed over (they fail on their own). Gives the number of vault files
// of the session standing at their destinations. Lists each folder of vault
// files once; asks `later`, the later sessions of the journal's, about
// every vault file. Thread-safe as far as the file system is.
Result<std::size_t> check_sealed_entries(const SessionJournal& journal, LaterSessions& later, SessionNames& names,
                                         FileSystem& fs = real_file_system());

// The refusal for a vault file of this session that the later session
// `holder` moved on from `path`, naming it as `names` does.
AppError moved_by_later_session(SessionNames& names, const SessionMeta& holder, const std::filesystem::path& path);

}  // namespace ordanex
