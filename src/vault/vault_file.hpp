#pragma once
// Vault files: a sensitive file sealed with a password.
//
// Layout: salt (16) | nonce (12) | AES-256-GCM ciphertext (same length as the
// plain content) | tag (16). The key is derived from the password and the salt
// with Argon2id. Files are written and read as a stream, so a vault file of any
// size needs only a fixed buffer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "fs/file_identity.hpp"
#include "fs/file_system.hpp"
#include "fs/noreplace_rename.hpp"
#include "state/secret_text.hpp"

namespace ordanex {

inline constexpr std::uint64_t kVaultOverhead = 44;  // salt 16 + nonce 12 + tag 16

// Seals `source` into a new vault file at `vault_path`: streamed, temp file beside it, fsync, no-replace rename.
// The content goes into a hidden file in the folder of `vault_path` (which
// must exist), mode 0600, with a fresh salt and nonce; it is flushed and
// renamed into place without replacing anything (Io{vault_path, EEXIST}),
// then the folder is flushed. Errors: reading names `source`
// (PathNotFound, PermissionDenied, Io; Io "file changed while it was being
// encrypted" when the source was written to meanwhile), writing names
// `vault_path`; Internal with the library's text for a file over 2^36
// bytes or a failure of the cipher, the key derivation or the random
// source. Never leaves a partial file; never changes the source.
// Thread-safe.
// The vault file is told to `announce` (when given) just before it takes its name,
// and a name it claims to `claims` (rename_noreplace_os).
Status encrypt_file_to_vault(const std::filesystem::path& source, const std::filesystem::path& vault_path,
                             const SecretText& password, FileSystem& fs = real_file_system(),
                             const AnnounceMade& announce = nullptr, ClaimWatch* claims = nullptr);

// What the file a vault file opens into gets beside its content: the
// permission bits and modification time (ns since the epoch) the sealed
// file had. Unknown bits give 0600, an unknown time leaves the file's own.
struct PlainFileAttributes {
  std::optional<std::uint32_t> mode;
  std::optional<std::int64_t> modified_ns;
};

// Opens a vault file into a new file at `target` (never replaces one that stands there); nothing left on failure.
// Errors: reading the vault file names it; a file of 0 to 27 bytes is
// InvalidInput "Encrypted file is too short"; a shorter body than a tag, a
// wrong password or any damage is InvalidInput "Wrong password or corrupted
// vault file" (the two cannot be told apart); something at `target`, also
// one that appears meanwhile, is Io{target, EEXIST} and stays untouched.
// Missing folders above `target` are created (only once the content checked
// out); the plain content is written to a hidden file beside `target` and
// renamed into place only after the tag verified, with `attributes` (its
// permission bits never wider than 0777). Leaves the vault file in place.
// Thread-safe.
// The new file is told to `announce` (when given) just before it takes its name,
// and a name it claims to `claims` (rename_noreplace_os).
Status decrypt_vault_to_file(const std::filesystem::path& vault_path, const std::filesystem::path& target,
                             const SecretText& password, FileSystem& fs = real_file_system(),
                             const PlainFileAttributes& attributes = {}, const AnnounceMade& announce = nullptr,
                             ClaimWatch* claims = nullptr);

// Whether the vault file at `vault_path` opens with `password`: true when
// its tag verifies, false for a wrong password or a damaged file (also one
// too short to be a vault file); the two cannot be told apart. The format
// keeps no key check beside the one tag over the whole body, so this costs
// a key derivation and one pass of decryption over the file, the plain
// bytes thrown away. Errors: reading the vault file names it (PathNotFound
// when it is missing), Internal for a failure of the cipher or the key
// derivation. Writes nothing. Thread-safe.
Result<bool> vault_opens_with(const std::filesystem::path& vault_path, const SecretText& password,
                              FileSystem& fs = real_file_system());

// Whether reading the vault file at `vault_path` gets past its head (salt
// and nonce): it is opened and they are read, and nothing more; no key is
// derived. A file too short to hold them is not an error here: opening it
// fails as damaged. Errors: reading names the vault file (PathNotFound when
// it is missing). Writes nothing. Thread-safe.
Status read_vault_header(const std::filesystem::path& vault_path, FileSystem& fs = real_file_system());

// SHA-256 of the plain content (64 lower-case hex digits), streamed, for verification and undo.
// Given only when the tag verified; errors as decrypt_vault_to_file's for
// reading. Writes nothing. Thread-safe.
Result<std::string> vault_plain_sha256(const std::filesystem::path& vault_path, const SecretText& password,
                                       FileSystem& fs = real_file_system());

}  // namespace ordanex
