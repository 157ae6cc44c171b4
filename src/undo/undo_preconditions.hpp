#pragma once
// What must hold before an undo changes anything.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "state/secret_text.hpp"
#include "storage/session_journal.hpp"

namespace ordanex {

// Whether `journal`, the journal of session `session_id` in `sessions_dir`,
// can be undone whole now. Call it after the pending logs of dead runs were
// folded in (recover_interrupted_journals). Refusals change nothing, so the
// session can be undone once the cause is gone:
//  - the session's pending log still holds lines (recovery could not fold
//    it in, a full disk most often): the journal lacks the run's last files.
//    InvalidInput kRecordIncompleteReason; the log stays. A log that
//    cannot be examined gives the error of that.
//  - encrypted entries while there is no `password`: InvalidInput
//    kPasswordRequiredReason.
//  - the journal keeps the verifier of the password its run sealed with
//    (vault_verifier) and `password` does not match it: InvalidInput
//    kSealedWithAnotherPasswordReason, whatever stands at the
//    destinations. When it matches, the undo goes ahead: a vault file that
//    does not open with it (damaged, or one the session did not seal) fails
//    its entry on its own. This costs one key derivation; no vault file is
//    read.
//  - a journal from before verifiers: vault files of encrypted entries
//    stand at their destinations and none of them opens with `password`
//    (all sealed with another password, or all damaged; the two cannot be
//    told apart): InvalidInput kVaultFilesDoNotOpenReason. When at least
//    one opens, the undo goes ahead and the others fail on their own. One
//    that cannot be read gives the reading error, also when others open. A
//    missing one, or one with a path that is not absolute, is passed over:
//    its entry fails on its own. Every standing vault file is opened once
//    here (a key derivation and one pass of decryption each).
// Thread-safe as far as the file system is.
Status check_undoable(const std::filesystem::path& sessions_dir, std::string_view session_id,
                      const SessionJournal& journal, const std::optional<SecretText>& password,
                      FileSystem& fs = real_file_system());

}  // namespace ordanex
