#include "vault/vault_file.hpp"

namespace ordanex {

Status encrypt_file_to_vault(const std::filesystem::path&, const std::filesystem::path&, const SecretText&,
                             FileSystem&) {
  return fail(errors::Internal{"vault files are not available yet"});
}

Status decrypt_vault_to_file(const std::filesystem::path&, const std::filesystem::path&, const SecretText&,
                             FileSystem&) {
  return fail(errors::Internal{"vault files are not available yet"});
}

Result<std::string> vault_plain_sha256(const std::filesystem::path&, const SecretText&, FileSystem&) {
  return fail(errors::Internal{"vault files are not available yet"});
}

}  // namespace ordanex
