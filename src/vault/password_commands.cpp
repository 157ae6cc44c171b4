/*
 * Carries out the two vault password commands on the shared app state. Setting a password hashes
 * it and saves it to the settings file before the in-memory settings and the remembered password
 * change. Unlocking only checks the password against the stored hash and never writes.
 */
#include "vault/password_commands.hpp"

#include "storage/settings_file.hpp"
#include "vault/password_hash.hpp"

namespace ordanex {

Status set_sensitive_password(const AppState& state, const SecretText& password, FileSystem& fs) {
  AppSettings settings = current_settings(state);
  // The category check comes first, so a short password with the category off gets this message,
  // not the length one.
  if (!settings.sensitive_enabled) return fail(invalid_input("Sensitive category is disabled"));
  // Counts bytes, not characters: "éé" is 4 bytes and passes, while "€" is 3 bytes and is refused.
  if (password.view().size() < 4) return fail(invalid_input("Password must be at least 4 characters"));
  auto hash = hash_password(password);
  if (!hash) return fail(hash.error());
  // Only the hash is this command's change: what another window saved
  // meanwhile stays.
  auto saved = update_settings_file(
      state.paths->config_dir, [&](AppSettings& stored) { stored.sensitive_password_hash = *hash; }, fs);
  if (!saved) return fail(std::move(saved.error()));
  settings.sensitive_password_hash = std::move(*hash);
  *state.settings->lock() = std::move(settings);
  set_vault_password(state, password);
  return {};
}

Result<bool> unlock_sensitive_vault(const AppState& state, const SecretText& password) {
  const std::optional<std::string> stored = current_settings(state).sensitive_password_hash;
  if (stored && !verify_password(*stored, password)) return false;
  set_vault_password(state, password);
  return true;
}

}  // namespace ordanex
