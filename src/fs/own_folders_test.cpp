#include "fs/own_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// What holds `path`: the own folder `holder` (none: empty), and whether
// `path` is that folder itself.
void expect_holding(const OwnFolders& own, const fs::path& path, bool placing, const fs::path& holder, bool itself) {
  const OwnFolders::Hit hit = own.holding(path, real_file_system(), placing);
  EXPECT_EQ(hit.folder, holder) << path;
  if (hit) {
    EXPECT_EQ(hit.itself, itself) << path;
  }
}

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
  for (const Case& c : cases) expect_holding(own, c.path, c.placing, c.holder ? dir / c.holder : fs::path(), c.itself);
  EXPECT_EQ(format_app_error(own_folder_error("/x/y", own.holding(dir / "Vault/a"), "choose another folder")),
            "Invalid input: '/x/y' lies inside Ordanex's own folder '" + (dir / "Vault").string() +
                "', where it keeps its own files: choose another folder");
  EXPECT_EQ(format_app_error(own_folder_error(dir / "Vault", own.holding(dir / "Vault"), "choose another folder")),
            "Invalid input: '" + (dir / "Vault").string() +
                "' is Ordanex's own folder, where it keeps its own files: choose another folder");
}

// A folder added by name is an own folder wherever it stands, known by
// where the path really leads: through a link, below it, or not made yet.
// A name only like it is not.
TEST(OwnFolders, AFolderAddedByNameIsKnownWhereverItStands) {
  TempDir dir;
  dir.write("mirror/app.id/sessions/run.json", "{}");
  dir.write("Documents/app.id.txt", "a");
  fs::create_directories(dir / "Documents/App.Id");
  fs::create_directories(dir / "Documents/app.id-old");
  ASSERT_EQ(::symlink((dir / "mirror/app.id").c_str(), (dir / "Documents/look").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "Documents").c_str(), (dir / "mirror/app.id/docs-link").c_str()), 0);
  OwnFolders own;
  EXPECT_TRUE(own.empty());
  own.add_name("app.id");
  EXPECT_FALSE(own.empty());

  struct Case {
    fs::path path;
    const char* holder;  // none: nullptr
    bool itself;
  };
  const Case cases[] = {
      {dir / "mirror/app.id", "mirror/app.id", true},
      {dir / "mirror/app.id/sessions/run.json", "mirror/app.id", false},
      {dir / "mirror/app.id/Organized/Text", "mirror/app.id", false},
      {dir / "Documents/look", "mirror/app.id", true},
      {dir / "Documents/look/sessions", "mirror/app.id", false},
      {dir / "Documents/new/app.id", "Documents/new/app.id", true},
      {dir / "mirror/app.id/docs-link", nullptr, false},
      {dir / "mirror", nullptr, false},
      {dir / "Documents/App.Id", nullptr, false},
      {dir / "Documents/app.id-old", nullptr, false},
      {dir / "Documents/app.id.txt", nullptr, false},
  };
  for (const Case& c : cases) expect_holding(own, c.path, true, c.holder ? dir / c.holder : fs::path(), c.itself);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "mirror").c_str(), &info), 0);
  EXPECT_TRUE(own.is_own(info, "app.id"));
  EXPECT_FALSE(own.is_own(info, "mirror"));
}

}  // namespace
}  // namespace ordanex
