/*
 * Tests the two vault password commands on a state backed by a temporary config directory. Each
 * test checks the reply and what the command leaves behind: the hash in state and file, the
 * remembered password and the log. Refusals and failed saves must leave everything as it was, and
 * unlocking must never touch settings or disk.
 */
#include "vault/password_commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/log.hpp"
#include "fs/faulty_file_system.hpp"
#include "storage/settings_file.hpp"
#include "testing/temp_dir.hpp"
#include "vault/password_hash.hpp"

namespace ordanex {
namespace {

// Builds a state whose config directory is a subdirectory of `dir` that does not yet exist, so a
// test can tell from its existence whether anything was saved.
AppState state_in(const testing::TempDir& dir, bool sensitive_enabled,
                  std::optional<std::string> stored_hash = std::nullopt) {
  AppSettings settings;
  settings.sensitive_enabled = sensitive_enabled;
  settings.sensitive_password_hash = std::move(stored_hash);
  return make_app_state(AppPaths{.config_dir = dir / "config"}, std::move(settings));
}

std::string remembered(const AppState& state) {
  auto password = current_vault_password(state);
  return password ? std::string(password->view()) : "<none>";
}

TEST(SetSensitivePassword, StoresAHashInTheFileAndTheStateAndRemembersThePassword) {
  testing::TempDir dir;
  const AppState state = state_in(dir, true);
  {
    log::ScopedCapture capture;
    ASSERT_TRUE(set_sensitive_password(state, SecretText("éé")));  // two characters, four bytes
    // Any event other than the save's log line, or any field holding the password, fails the test.
    for (const auto& event : capture.events()) {                   // only the settings file's own "settings saved"
      EXPECT_EQ(event.message, "settings saved");
      for (const auto& field : event.fields) EXPECT_EQ(field.value.find("éé"), std::string::npos);
    }
  }

  const auto in_state = current_settings(state).sensitive_password_hash;
  ASSERT_TRUE(in_state);
  EXPECT_TRUE(verify_password(*in_state, SecretText("éé")));
  // The file holds the same hash as the state, not one made separately.
  EXPECT_EQ(load_settings_file(dir / "config").sensitive_password_hash, in_state);
  EXPECT_EQ(remembered(state), "éé");

  // Again with the same password: a new salt, a new text; the old password is not asked for.
  ASSERT_TRUE(set_sensitive_password(state, SecretText("éé")));
  EXPECT_NE(current_settings(state).sensitive_password_hash, in_state);
  ASSERT_TRUE(set_sensitive_password(state, SecretText("other")));
  EXPECT_EQ(remembered(state), "other");
}

TEST(SetSensitivePassword, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    bool enabled;
    std::string password;
    std::string reason;
  };
  const Case cases[] = {
      {"category off", false, "long enough", "Sensitive category is disabled"},
      {"category off and short", false, "abc", "Sensitive category is disabled"},
      {"three bytes", true, "abc", "Password must be at least 4 characters"},
      {"one character of three bytes", true, "€", "Password must be at least 4 characters"},
      {"empty", true, "", "Password must be at least 4 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    // A prior hash and a remembered password give the refusals something they could wrongly
    // change.
    const AppState state = state_in(dir, c.enabled, "$argon2id$old");
    set_vault_password(state, SecretText("before"));
    auto set = set_sensitive_password(state, SecretText(c.password));
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), invalid_input(c.reason));
    EXPECT_EQ(current_settings(state).sensitive_password_hash, "$argon2id$old");
    EXPECT_EQ(remembered(state), "before");
    // The command refuses before any save, so the config directory is never created.
    EXPECT_FALSE(std::filesystem::exists(dir / "config"));
  }
}

TEST(SetSensitivePassword, AFailedSaveKeepsTheStateAsItWas) {
  testing::TempDir dir;
  const AppState state = state_in(dir, true);
  set_vault_password(state, SecretText("before"));
  FaultyFileSystem fs;
  // The first rename the save attempts fails with ENOSPC, so the save fails after the hash has
  // been made.
  fs.fail_nth(FsOp::kRename, 1, ENOSPC);
  auto set = set_sensitive_password(state, SecretText("new password"), fs);
  ASSERT_FALSE(set);
  EXPECT_EQ(error_code(set.error()), "IO_ERROR");
  // The error text must not carry the password.
  EXPECT_EQ(format_app_error(set.error()).find("new password"), std::string::npos);
  EXPECT_EQ(current_settings(state).sensitive_password_hash, std::nullopt);
  EXPECT_EQ(remembered(state), "before");
}

TEST(UnlockSensitiveVault, AnswersAndRemembersByTheStoredHash) {
  testing::TempDir dir;
  // A real hash for the right-password and wrong-password cases to verify against.
  const std::string hash = hash_password(SecretText("open sesame")).value();
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool enabled;
    std::string password;
    bool unlocked;
  };
  // The enabled flag varies to show that unlocking ignores it; the refused-cost case asks for more
  // memory than the verify limit allows.
  const Case cases[] = {
      {"no hash: anything goes", std::nullopt, false, "x", true},
      {"the right password", hash, false, "open sesame", true},
      {"a wrong one", hash, true, "open sesame ", false},
      {"an empty stored hash", "", true, "", false},
      {"a stored text that is no hash", "open sesame", true, "open sesame", false},
      {"a refused cost",
       "$argon2id$v=19$m=2000000,t=2,p=1$b3JkYW5leC1maXh0dXJl$zVq9MI98t3Mhkb2geaePkopcwoN83WODerCVU6KXJeU", true,
       "open sesame", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same directory serves every case, since unlocking never writes to it.
    const AppState state = state_in(dir, c.enabled, c.stored);
    set_vault_password(state, SecretText("before"));
    auto unlocked = unlock_sensitive_vault(state, SecretText(c.password));
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(*unlocked, c.unlocked);
    // A failed unlock keeps the earlier password; a successful one replaces it.
    EXPECT_EQ(remembered(state), c.unlocked ? c.password : "before");
    EXPECT_EQ(current_settings(state).sensitive_password_hash, c.stored);  // never changes the settings
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "config"));
}

}  // namespace
}  // namespace ordanex
