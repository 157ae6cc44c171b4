#include "state/watch_state.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

// Counts the watchers alive, so a test sees that stopping really drops one.
class FakeLauncher final : public WatcherLauncher {
 public:
  class Watcher final : public DirectoryWatcher {
   public:
    explicit Watcher(int& alive) : alive_(alive) { ++alive_; }
    ~Watcher() override { --alive_; }

   private:
    int& alive_;
  };

  Result<std::unique_ptr<DirectoryWatcher>> start(const std::filesystem::path& folder) override {
    if (folder == "/fails") return fail(errors::Internal{"No space left for watches"});
    return std::make_unique<Watcher>(alive);
  }
  int alive = 0;
};

TEST(WatchState, StartReplacesStopClears) {
  WatchState watch;
  FakeLauncher launcher;
  EXPECT_EQ(current_watch_folder(watch), std::nullopt);

  ASSERT_TRUE(start_watcher(watch, launcher, "/a"));
  ASSERT_TRUE(start_watcher(watch, launcher, "/b"));
  EXPECT_EQ(launcher.alive, 1);
  EXPECT_EQ(current_watch_folder(watch), std::filesystem::path("/b"));

  auto failed = start_watcher(watch, launcher, "/fails");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(launcher.alive, 0) << "a failed start leaves no watcher running";
  EXPECT_EQ(current_watch_folder(watch), std::nullopt);

  ASSERT_TRUE(start_watcher(watch, launcher, "/c"));
  stop_watcher(watch);
  stop_watcher(watch);
  EXPECT_EQ(launcher.alive, 0);
  EXPECT_EQ(current_watch_folder(watch), std::nullopt);
}

}  // namespace
}  // namespace ordanex
