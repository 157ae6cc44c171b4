#pragma once
// Checking after a run that a planned file stands at its destination.

#include <optional>

#include "executor/operation_failure.hpp"
#include "fs/file_system.hpp"
#include "planner/plan_records.hpp"
#include "settings/app_settings.hpp"
#include "state/secret_text.hpp"

namespace ordanex {

// The first check `item`'s destination fails, or none when it passes:
//  1. nothing at the destination: "VERIFY_MISSING" "Destination file missing
//     after transfer";
//  2. its status cannot be read: "VERIFY_IO" with the system's text;
//  3. its length is not the planned size (planned size + kVaultOverhead for
//     an item sealed into a vault file): "VERIFY_SIZE" "Size mismatch:
//     expected {n} bytes, found {m}";
//  4. with verifyFullHash, while the source still stands: the digests of
//     source and destination (hash_file in the duplicate hash mode; for a
//     vault file the digest of its decrypted content against the source's
//     whole-file digest) differ, or one could be read and the other not:
//     "VERIFY_HASH" "Content hash mismatch after transfer".
// `sealed` says whether the item was to be encrypted. Thread-safe.
std::optional<OperationFailure> verify_planned_item(const PlanItem& item, bool sealed, const AppSettings& settings,
                                                    const std::optional<SecretText>& vault_password,
                                                    FileSystem& fs = real_file_system());

}  // namespace ordanex
