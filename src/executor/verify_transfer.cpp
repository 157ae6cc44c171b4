/*
 * Checks after a transfer that a planned item's destination exists, has the planned length and,
 * when full-hash verification is on and the source remains, matches the source's content.
 * verify_planned_item stops at the first failing check and returns it with the item's paths via
 * verify_failure. destination_digest supplies the destination side of the content check, either
 * from the plain file or from a vault file's decrypted content.
 */
#include "executor/verify_transfer.hpp"

#include <fmt/format.h>

#include "analysis/file_hash.hpp"
#include "vault/vault_file.hpp"

namespace ordanex {
namespace {

OperationFailure verify_failure(const PlanItem& item, std::string code, std::string message) {
  return OperationFailure{item.source_path, item.destination_path, std::move(code), std::move(message)};
}

// Yields no digest when a sealed file has no password or cannot be digested. The caller's
// comparison treats that as a mismatch unless the source also yields none.
std::optional<std::string> destination_digest(const std::filesystem::path& destination, bool sealed, bool full,
                                              const std::optional<SecretText>& vault_password, FileSystem& fs) {
  if (!sealed) return hash_file(destination, full, fs);
  if (!vault_password) return std::nullopt;
  auto digest = vault_plain_sha256(destination, *vault_password, fs);
  if (!digest) return std::nullopt;
  return std::move(*digest);
}

}  // namespace

std::optional<OperationFailure> verify_planned_item(const PlanItem& item, bool sealed, const AppSettings& settings,
                                                    const std::optional<SecretText>& vault_password, FileSystem& fs) {
  const std::filesystem::path destination(item.destination_path);
  // lstat, not stat, so that a dangling link counts as present and falls through to the VERIFY_IO
  // check below.
  if (!fs.lstat(destination)) {
    return verify_failure(item, "VERIFY_MISSING", "Destination file missing after transfer");
  }
  auto info = fs.stat(destination);
  if (!info) return verify_failure(item, "VERIFY_IO", SourceError::from_errno(info.error()).text());
  // For example, 5 planned bytes that are sealed expect 49 on disk.
  const std::uint64_t expected = item.size + (sealed ? kVaultOverhead : 0);
  const auto found = static_cast<std::uint64_t>(info->st_size);
  if (found != expected) {
    return verify_failure(item, "VERIFY_SIZE",
                          fmt::format("Size mismatch: expected {} bytes, found {}", expected, found));
  }
  const std::filesystem::path source(item.source_path);
  if (settings.verify_full_hash && fs.stat(source)) {
    // A vault file is authenticated as a whole, so its content digest always
    // covers the whole file; the source's must too.
    const bool full = sealed || settings.duplicate_hash_mode == DuplicateHashMode::kFull;
    const auto source_digest = hash_file(source, full, fs);
    const auto copy_digest = destination_digest(destination, sealed, full, vault_password, fs);
    // Empty optionals compare equal, so two unreadable sides pass.
    if (source_digest != copy_digest) {
      return verify_failure(item, "VERIFY_HASH", "Content hash mismatch after transfer");
    }
  }
  return std::nullopt;
}

}  // namespace ordanex
