#include "executor/backup_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "planner/destination_names.hpp"

namespace ordanex {
namespace {

// Every backup name of a file starts with its prefix, so a folder's listing
// tells whether a file was set aside there; another file's backups do not.
TEST(BackupFile, EveryBackupNameOfAFileStartsWithItsPrefix) {
  const DateTimeFields when{2026, 12, 14, 9, 5, 7};
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"a short name", "secret.txt.vault"},
      {"a name that must be shortened", std::string(250, 'n') + ".vault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path destination = std::filesystem::path("/out") / c.file;
    const std::string prefix = backup_name_prefix(destination);
    EXPECT_TRUE(backup_file_name(destination, when).starts_with(prefix));
    EXPECT_LE(backup_file_name(destination, when).size(), kMaxFileNameBytes);
    EXPECT_FALSE(backup_file_name(std::filesystem::path("/out/other.txt.vault"), when).starts_with(prefix));
  }
  EXPECT_EQ(backup_name_prefix("/out/secret.txt.vault"), "secret.txt.vault.replaced-");
  EXPECT_TRUE(backup_file_name("/out/secret.txt.vault", when, 3).starts_with("secret.txt.vault.replaced-"));
}

}  // namespace
}  // namespace ordanex
