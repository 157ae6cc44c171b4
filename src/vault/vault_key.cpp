/*
 * Keeps a vault's 32 key bytes in a move-only object that wipes them with OPENSSL_cleanse when
 * destroyed and after being moved from. It derives those bytes from a password and salt with
 * Argon2id, and fills buffers from OpenSSL's random generator. Library failures come back as
 * Internal errors.
 */
#include "vault/vault_key.hpp"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>
#include <string>

namespace ordanex {

VaultKey::~VaultKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

// The array is copied and the source wiped, so only one object holds the key.
VaultKey::VaultKey(VaultKey&& other) noexcept : bytes_(other.bytes_) {
  OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size());
}

VaultKey& VaultKey::operator=(VaultKey&& other) noexcept {
  // Without this check, a self-move would wipe the key it just kept.
  if (this != &other) {
    bytes_ = other.bytes_;
    OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size());
  }
  return *this;
}

Result<VaultKey> derive_vault_key(const SecretText& password, std::span<const unsigned char, kVaultSaltSize> salt) {
  VaultKey key;
  const std::string_view text = password.view();
  // Argon2 writes straight into the key. On failure the key is dropped and its destructor wipes
  // it.
  const int rc = argon2id_hash_raw(kArgon2Passes, kArgon2MemoryKib, kArgon2Lanes, text.data(), text.size(), salt.data(),
                                   salt.size(), key.bytes().data(), key.bytes().size());
  if (rc != ARGON2_OK) return fail(errors::Internal{argon2_error_message(rc)});
  return key;
}

Status random_bytes(std::span<unsigned char> out) {
  // RAND_bytes takes an int length, so sizes above INT_MAX are refused before the cast could
  // truncate. No error may be queued then, so the default text stays.
  if (out.size() > static_cast<std::size_t>(INT_MAX) || RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    char text[256] = "random source failed";
    if (const unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, text, sizeof text);
    // Clears what is left in this thread's queue so a later failure does not report a stale error.
    ERR_clear_error();
    return fail(errors::Internal{text});
  }
  return {};
}

}  // namespace ordanex
