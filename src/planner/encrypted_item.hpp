#pragma once
// The one test of whether a planned file is stored encrypted in the vault.
// The planner gives such a file its ".vault" name and the executor encrypts
// exactly these files, so a file is never moved in clear under a ".vault"
// name, nor encrypted under its plain one.

#include "settings/app_settings.hpp"

namespace ordanex {

// True when the item was treated as sensitive and the settings both detect
// sensitive files and encrypt them. Pure; thread-safe.
inline bool is_encrypted_item(bool item_is_sensitive, const AppSettings& settings) {
  return item_is_sensitive && settings.sensitive_enabled && settings.encrypt_sensitive_files;
}

}  // namespace ordanex
