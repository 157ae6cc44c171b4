/*
 * Makes and checks the stored vault password hash with the Argon2 library. Hashing draws a random
 * salt and writes the library's encoded text at the fixed cost. Verifying first reads the variant
 * and cost out of the stored text, so a cost above the limits is refused with a warning before the
 * library spends memory or time on it. The small parser takes only what it needs, and the library
 * checks the whole text again.
 */
#include "vault/password_hash.hpp"

#include <argon2.h>

#include <array>
#include <charconv>
#include <optional>

#include "base/log.hpp"
#include "vault/vault_key.hpp"

namespace ordanex {
namespace {

constexpr std::string_view kTarget = "quorvane_lib::vault";
constexpr std::size_t kHashSize = 32;

struct PhcCost {
  argon2_type type = Argon2_id;
  std::uint32_t memory_kib = 0;
  std::uint32_t passes = 0;
  std::uint32_t lanes = 0;
};

// Takes "<key>=<decimal>" off the front of `text`.
std::optional<std::uint32_t> take_number(std::string_view& text, std::string_view key) {
  if (!text.starts_with(key)) return std::nullopt;
  text.remove_prefix(key.size());
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An overflow beyond 32 bits, or no digits at all, gives nullopt. So "m=99999999999" is not read
  // as a cost: the text counts as not a hash and logs nothing. "m=4294967295" parses and is then
  // refused with a warning.
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

// The variant and the cost of a PHC Argon2 text; the rest is left to the
// library, which checks it all again.
std::optional<PhcCost> read_cost(std::string_view phc) {
  PhcCost cost;
  if (phc.starts_with("$argon2id$")) {
    cost.type = Argon2_id;
    phc.remove_prefix(10);
  } else if (phc.starts_with("$argon2i$")) {
    cost.type = Argon2_i;
    phc.remove_prefix(9);
  } else if (phc.starts_with("$argon2d$")) {
    cost.type = Argon2_d;
    phc.remove_prefix(9);
  } else {
    return std::nullopt;
  }
  // The version field is optional; without it, the next field must be the memory.
  if (phc.starts_with("v=")) {
    if (!take_number(phc, "v=") || !phc.starts_with('$')) return std::nullopt;
    phc.remove_prefix(1);
  }
  const auto memory = take_number(phc, "m=");
  if (!memory || !phc.starts_with(',')) return std::nullopt;
  phc.remove_prefix(1);
  const auto passes = take_number(phc, "t=");
  if (!passes || !phc.starts_with(',')) return std::nullopt;
  phc.remove_prefix(1);
  const auto lanes = take_number(phc, "p=");
  // The fields must come in the order m, t, p, so "t=2,m=256" is refused.
  if (!lanes || !phc.starts_with('$')) return std::nullopt;
  cost.memory_kib = *memory;
  cost.passes = *passes;
  cost.lanes = *lanes;
  return cost;
}

}  // namespace

Result<std::string> hash_password(const SecretText& password) {
  std::array<unsigned char, kVaultSaltSize> salt{};
  if (auto drawn = random_bytes(salt); !drawn) return fail(drawn.error());
  const std::string_view text = password.view();
  const std::size_t length =
      argon2_encodedlen(kArgon2Passes, kArgon2MemoryKib, kArgon2Lanes, salt.size(), kHashSize, Argon2_id);
  std::string encoded(length, '\0');
  const int rc = argon2id_hash_encoded(kArgon2Passes, kArgon2MemoryKib, kArgon2Lanes, text.data(), text.size(),
                                       salt.data(), salt.size(), kHashSize, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) return fail(errors::Internal{argon2_error_message(rc)});
  // The buffer may be longer than the written text; cutting at the first NUL leaves just the text.
  encoded.resize(encoded.find('\0'));
  return encoded;
}

bool verify_password(std::string_view phc, const SecretText& password) {
  // argon2_verify gets a C string, so an embedded NUL would hide whatever follows it; such a text
  // is refused outright.
  if (phc.find('\0') != std::string_view::npos) return false;
  const auto cost = read_cost(phc);
  if (!cost) return false;
  if (cost->memory_kib > kMaxVerifyMemoryKib || cost->passes > kMaxVerifyPasses || cost->lanes > kMaxVerifyLanes) {
    log::warn(kTarget, "refusing a password hash with excessive cost",
              {log::field("memoryKib", cost->memory_kib), log::field("passes", cost->passes),
               log::field("lanes", cost->lanes)});
    return false;
  }
  const std::string text(phc);
  const std::string_view pwd = password.view();
  return argon2_verify(text.c_str(), pwd.data(), pwd.size(), cost->type) == ARGON2_OK;
}

}  // namespace ordanex
