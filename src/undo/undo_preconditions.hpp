#pragma once
// What must hold before an undo changes anything.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "state/secret_text.hpp"
#include "storage/session_journal.hpp"
#include "undo/later_sessions.hpp"

namespace ordanex {

// Whether `journal`, the journal of session `session_id` in `sessions_dir`,
// can be undone whole now. Call it after the pending logs of dead runs were
// folded in (recover_interrupted_journals). Refusals change nothing, so the
// session can be undone once the cause is gone; the first one found is given:
//  - the session's pending log still holds lines (recovery could not fold
//    it in, a full disk most often): the journal lacks the run's last files.
//    InvalidInput kRecordIncompleteReason; the log stays. A log that
//    cannot be examined gives the error of that.
//  - what check_sealed_entries foresees would fail a sealed entry for a
//    cause the user can remove (an unreadable vault file, one that later
//    sessions moved on, a source taken, a folder that cannot be written
//    into, a full disk): its error. No key is derived for these.
//  - no vault file of the session stands at its destination: no password is
//    asked, and none changes anything; the undo goes ahead and each sealed
//    entry fails on its own.
//  - encrypted entries while there is no `password`: InvalidInput
//    kPasswordRequiredReason.
//  - the journal keeps the verifier of the password its run sealed with
//    (vault_verifier) and `password` does not match it: InvalidInput
//    kSealedWithAnotherPasswordReason. When it matches, the undo goes
//    ahead: a vault file that does not open with it (damaged, or one the
//    session did not seal) fails its entry on its own. This costs one key
//    derivation.
//  - a journal from before verifiers: vault files of encrypted entries
//    stand at their destinations and none of them opens with `password`
//    (all sealed with another password, or all damaged; the two cannot be
//    told apart): InvalidInput kVaultFilesDoNotOpenReason. When at least
//    one opens, the undo goes ahead and the others fail on their own. Every
//    standing vault file is opened once here (a key derivation and one pass
//    of decryption each).
// `later` holds the sessions recorded after this one (the undo asks it
// again for every entry). Thread-safe as far as the file system is.
Status check_undoable(const std::filesystem::path& sessions_dir, std::string_view session_id,
                      const SessionJournal& journal, const std::optional<SecretText>& password, LaterSessions& later,
                      FileSystem& fs = real_file_system());

// The same, reading the later sessions for itself.
Status check_undoable(const std::filesystem::path& sessions_dir, std::string_view session_id,
                      const SessionJournal& journal, const std::optional<SecretText>& password,
                      FileSystem& fs = real_file_system());

}  // namespace ordanex
