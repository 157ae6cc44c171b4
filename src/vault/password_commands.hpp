#pragma once
// The bodies of the two commands that set and unlock the vault password.

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "state/app_state.hpp"
#include "state/secret_text.hpp"

namespace ordanex {

// Sets a new vault password (the old one is not asked for): requires the
// sensitive category to be on ("Sensitive category is disabled") and at
// least 4 bytes of UTF-8 ("Password must be at least 4 characters"), both
// InvalidInput; stores a new Argon2id hash of it in settings.json, then in
// the settings of `state`, then remembers the password in `state`. A failed
// save returns its error and changes neither the settings nor the
// remembered password. Writes no log line of its own; the password reaches
// no log, error or event. Reply: null.
Status set_sensitive_password(const AppState& state, const SecretText& password, FileSystem& fs = real_file_system());

// Remembers `password` when it matches the stored hash, or when no hash is
// stored (none set: any password is taken), and answers whether it did. An
// empty stored hash, one that cannot be read, a mismatch or a refused cost
// answer false and keep the password remembered before. Never fails; looks
// at neither the sensitive setting nor the password's length.
Result<bool> unlock_sensitive_vault(const AppState& state, const SecretText& password);

}  // namespace ordanex
