#pragma once
// The stored hash of the vault password: Argon2 in the PHC string format.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "state/secret_text.hpp"

namespace ordanex {

// The most a stored hash may ask of a verification. A hash beyond these was
// not made by us: it is refused rather than letting an edited settings file
// make an unlock take minutes or gigabytes.
inline constexpr std::uint32_t kMaxVerifyMemoryKib = 1024 * 1024;  // 1 GiB
inline constexpr std::uint32_t kMaxVerifyPasses = 16;
inline constexpr std::uint32_t kMaxVerifyLanes = 16;

// "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>": Argon2id over the
// password's bytes as given, a fresh 16-byte random salt and a 32-byte
// hash, both in unpadded standard Base64 (97 characters in all). Two calls
// with the same password give different texts. Internal with the library's
// text when hashing fails. Thread-safe.
Result<std::string> hash_password(const SecretText& password);

// Whether `password` matches `phc`, verified with the variant (argon2i,
// argon2d, argon2id), version (16, 19; none means 16) and cost the text
// names. Anything that is not such a text is a mismatch. A cost above the
// limits above is a mismatch too, with WARN "refusing a password hash with
// excessive cost" {memoryKib, passes, lanes} (never the hash or the
// password). Thread-safe.
bool verify_password(std::string_view phc, const SecretText& password);

}  // namespace ordanex
