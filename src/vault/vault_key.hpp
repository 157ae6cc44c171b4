#pragma once
// The AES-256 key of one vault file, derived from the password and the file's salt.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/app_error.hpp"
#include "state/secret_text.hpp"

namespace ordanex {

inline constexpr std::size_t kVaultSaltSize = 16;
inline constexpr std::size_t kVaultKeySize = 32;

// Argon2id cost of every vault key and of the stored password hash.
inline constexpr std::uint32_t kArgon2MemoryKib = 19456;
inline constexpr std::uint32_t kArgon2Passes = 2;
inline constexpr std::uint32_t kArgon2Lanes = 1;

// 32 key bytes that are overwritten when the key is destroyed. Move-only.
class VaultKey {
 public:
  VaultKey() = default;
  ~VaultKey();
  VaultKey(const VaultKey&) = delete;
  VaultKey& operator=(const VaultKey&) = delete;
  VaultKey(VaultKey&& other) noexcept;
  VaultKey& operator=(VaultKey&& other) noexcept;

  std::span<unsigned char, kVaultKeySize> bytes() { return bytes_; }
  std::span<const unsigned char, kVaultKeySize> bytes() const { return bytes_; }

 private:
  std::array<unsigned char, kVaultKeySize> bytes_{};
};

// Argon2id, version 19, the cost above, no secret and no associated data,
// over the password's bytes exactly as given. Costs about 19 MiB and two
// passes each call; nothing is cached. Fails only when the hashing itself
// fails (out of memory): Internal with the library's text. Thread-safe.
Result<VaultKey> derive_vault_key(const SecretText& password, std::span<const unsigned char, kVaultSaltSize> salt);

// Fills `out` from the operating system's random source. Internal when the
// source fails. Thread-safe.
Status random_bytes(std::span<unsigned char> out);

}  // namespace ordanex
