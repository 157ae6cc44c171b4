#pragma once
// Vault files: a sensitive file sealed with a password.
//
// Layout: salt (16) | nonce (12) | AES-256-GCM ciphertext (same length as the
// plain content) | tag (16). The key is derived from the password and the salt
// with Argon2id. Files are written and read as a stream, so a vault file of any
// size needs only a fixed buffer.

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/app_error.hpp"
#include "fs/file_system.hpp"
#include "state/secret_text.hpp"

namespace ordanex {

inline constexpr std::uint64_t kVaultOverhead = 44;  // salt 16 + nonce 12 + tag 16

// Seals `source` into a new vault file at `vault_path`: streamed, temp file beside it, fsync, no-replace rename.
Status encrypt_file_to_vault(const std::filesystem::path& source, const std::filesystem::path& vault_path,
                             const SecretText& password, FileSystem& fs = real_file_system());
// Opens a vault file into a new file at `target` (never replaces one that stands there); nothing left on failure.
Status decrypt_vault_to_file(const std::filesystem::path& vault_path, const std::filesystem::path& target,
                             const SecretText& password, FileSystem& fs = real_file_system());
// SHA-256 of the plain content (64 lower-case hex digits), streamed, for verification and undo.
Result<std::string> vault_plain_sha256(const std::filesystem::path& vault_path, const SecretText& password,
                                       FileSystem& fs = real_file_system());

}  // namespace ordanex
