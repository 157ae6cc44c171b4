/*
 * Tests path resolution, derived paths and folder creation with environments built from maps, so
 * the process environment is never read. Table cases cover the XDG and HOME fallbacks and which
 * folder fails first. Folder creation is tested once with an injected mkdir failure and once on
 * the real file system.
 */
#include "state/app_paths.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "fs/faulty_file_system.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

// Captures the map by value, so the lookup stays valid after the caller's map is gone; missing
// keys read as unset.
EnvironmentLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(AppPaths, ResolvedFromXdgFoldersAndHome) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    AppPaths expected;
  };
  // Each expected AppPaths lists config, data, sessions and logs in member order; in every case
  // sessions is data plus "sessions".
  const Case cases[] = {
      {"defaults below HOME",
       {{"HOME", "/home/u"}},
       {"/home/u/.config/com.vindrel.ordanex", "/home/u/.local/share/com.vindrel.ordanex",
        "/home/u/.local/share/com.vindrel.ordanex/sessions", "/home/u/.local/state/com.vindrel.ordanex/logs"}},
      {"absolute XDG values win",
       {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}, {"XDG_STATE_HOME", "/s"}},
       {"/c/com.vindrel.ordanex", "/d/com.vindrel.ordanex", "/d/com.vindrel.ordanex/sessions",
        "/s/com.vindrel.ordanex/logs"}},
      {"relative and empty XDG values are ignored",
       {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel/c"}, {"XDG_DATA_HOME", ""}},
       {"/home/u/.config/com.vindrel.ordanex", "/home/u/.local/share/com.vindrel.ordanex",
        "/home/u/.local/share/com.vindrel.ordanex/sessions", "/home/u/.local/state/com.vindrel.ordanex/logs"}},
      {"no HOME needed when every XDG value is set",
       {{"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}, {"XDG_STATE_HOME", "/s"}},
       {"/c/com.vindrel.ordanex", "/d/com.vindrel.ordanex", "/d/com.vindrel.ordanex/sessions",
        "/s/com.vindrel.ordanex/logs"}},
  };
  for (const Case& c : cases) {
    auto paths = resolve_app_paths(env_of(c.env));
    ASSERT_TRUE(paths.has_value()) << c.name;
    EXPECT_EQ(*paths, c.expected) << c.name;
  }
}

// What the program writes by itself: its own folders, the page engine's
// storage, and its caches in the user's cache folder when one can be named.
TEST(AppPaths, OwnFoldersAndTheWatchLock) {
  const auto paths = resolve_app_paths(env_of({{"HOME", "/home/u"}}));
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(state_dir(*paths), "/home/u/.local/state/com.vindrel.ordanex");
  EXPECT_EQ(watch_lock_file(*paths), "/home/u/.local/state/com.vindrel.ordanex/watch.lock");
  using Folders = std::vector<std::filesystem::path>;
  // HOME alone puts data under /home/u/.local/share, so the page engine's folders land beside it:
  // "webkitgtk" and the program name.
  const Folders own = {"/home/u/.config/com.vindrel.ordanex", "/home/u/.local/share/com.vindrel.ordanex",
                       "/home/u/.local/state/com.vindrel.ordanex", "/home/u/.local/share/webkitgtk",
                       "/home/u/.local/share/ordanex"};
  // Builds the full expectation for a cache base: the own folders followed by the five cache
  // entries, in the order own_folders appends them.
  const auto caches = [&](const std::string& base) {
    Folders all = own;
    for (const char* name : {"webkitgtk", ".flatpak", "mesa_shader_cache", "dconf", "ordanex"})
      all.push_back(base + "/" + name);
    return all;
  };
  EXPECT_EQ(own_folders(*paths, env_of({{"HOME", "/home/u"}}), "ordanex"), caches("/home/u/.cache"));
  EXPECT_EQ(own_folders(*paths, env_of({{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/c"}}), "ordanex"), caches("/c"));
  // A relative XDG_CACHE_HOME with no HOME leaves no cache folder, so only the own folders remain;
  // the paths are still those resolved from HOME above.
  EXPECT_EQ(own_folders(*paths, env_of({{"XDG_CACHE_HOME", "rel"}}), "ordanex"), own);
}

TEST(AppPaths, WithoutHomeTheFirstUnresolvedFolderFails) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* what;
  };
  // A relative HOME counts as unset. With config given by XDG, data is the first to need HOME;
  // with config and data given, logs is.
  const Case cases[] = {
      {"nothing set", {}, "config"},
      {"relative HOME", {{"HOME", "home/u"}}, "config"},
      {"config set, data not", {{"XDG_CONFIG_HOME", "/c"}}, "data"},
      {"only logs missing", {{"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}}, "logs"},
  };
  for (const Case& c : cases) {
    auto paths = resolve_app_paths(env_of(c.env));
    ASSERT_FALSE(paths.has_value()) << c.name;
    const auto* dir_error = paths.error().get_if<errors::AppDir>();
    ASSERT_NE(dir_error, nullptr) << c.name;
    EXPECT_EQ(dir_error->what, c.what) << c.name;
  }
}

TEST(AppPaths, FoldersCreatedInOrderStoppingAtTheFirstFailure) {
  testing::TempDir dir;
  // Logs lie two levels down under "s", so creating them needs the missing parent too.
  const AppPaths paths{dir / "c", dir / "d", dir / "d/sessions", dir / "s/logs"};
  FaultyFileSystem fs;
  // Only the mkdir of the sessions folder fails with EIO; config and data are made before it.
  fs.fail_matching(
      FsOp::kMkdir, [&](const std::filesystem::path& p) { return p == paths.sessions_dir; }, EIO);
  auto made = create_app_folders(paths, fs);
  ASSERT_FALSE(made.has_value());
  // Creation stopped at sessions: data was made, and logs was never reached.
  EXPECT_TRUE(std::filesystem::is_directory(paths.data_dir));
  EXPECT_FALSE(std::filesystem::exists(paths.log_dir));

  // A second run on the real file system succeeds and creates what the first left out; the folders
  // that already exist do not stop it.
  ASSERT_TRUE(create_app_folders(paths));
  for (const auto& p : {paths.config_dir, paths.data_dir, paths.sessions_dir, paths.log_dir}) {
    EXPECT_TRUE(std::filesystem::is_directory(p)) << p;
  }
}

}  // namespace
}  // namespace ordanex
