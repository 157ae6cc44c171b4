#include "fs/own_folders.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Whether a path lies in an own folder depends on where it stands, not on
// how it is spelled; a path that does not stand yet (a destination) is
// judged by the folders above it; the vault takes files, so only a source
// there counts when placing.
TEST(OwnFolders, AFolderIsKnownByWhereItStands) {
  TempDir dir;
  dir.write("config/app/settings.json", "{}");
  dir.write("Vault/old.vault", "v");
  dir.write("Documents/a.txt", "a");
  fs::create_directories(dir / "config/app/vault-inside");
  ASSERT_EQ(::symlink((dir / "config").c_str(), (dir / "config-link").c_str()), 0);
  OwnFolders own;
  own.add(dir / "config/app");
  own.add(dir / "Vault", true);
  own.add(dir / "config/app/vault-inside", true);
  own.add(dir / "missing");  // nothing can be inside it
  own.add(dir / "Documents/a.txt");  // not a folder
  ASSERT_EQ(own.size(), 3u);

  struct Case {
    fs::path path;
    bool placing;
    const char* holder;  // none: nullptr
    bool itself;
  };
  const Case cases[] = {
      {dir / "config/app", false, "config/app", true},
      {dir / "config/app/settings.json", false, "config/app", false},
      {dir / "config-link/app", false, "config/app", true},
      {dir / "config-link/./app/../app/new/deeper", false, "config/app", false},
      {dir / "config", false, nullptr, false},
      {dir / "Documents/Organized/Text", false, nullptr, false},
      {dir / "Vault", false, "Vault", true},
      {dir / "Vault/new", true, nullptr, false},
      {dir / "config/app/vault-inside", true, "config/app", false},
      {dir / "config/app/vault-inside", false, "config/app/vault-inside", true},
  };
  for (const Case& c : cases) {
    const OwnFolders::Hit hit = own.holding(c.path, real_file_system(), c.placing);
    if (c.holder == nullptr) {
      EXPECT_FALSE(hit) << c.path;
      continue;
    }
    ASSERT_TRUE(hit) << c.path;
    EXPECT_EQ(hit.folder->path, dir / c.holder) << c.path;
    EXPECT_EQ(hit.itself, c.itself) << c.path;
  }
  EXPECT_EQ(format_app_error(own_folder_error("/x/y", own.holding(dir / "Vault/a"), "choose another folder")),
            "Invalid input: '/x/y' lies inside Ordanex's own folder '" + (dir / "Vault").string() +
                "', where it keeps its own files: choose another folder");
  EXPECT_EQ(format_app_error(own_folder_error(dir / "Vault", own.holding(dir / "Vault"), "choose another folder")),
            "Invalid input: '" + (dir / "Vault").string() +
                "' is Ordanex's own folder, where it keeps its own files: choose another folder");
}

}  // namespace
}  // namespace ordanex
