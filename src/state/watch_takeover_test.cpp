#include "state/watch_takeover.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

class CountingLauncher final : public WatcherLauncher {
 public:
  class Watcher final : public DirectoryWatcher {
   public:
    explicit Watcher(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
    ~Watcher() override { --alive_; }

   private:
    std::atomic<int>& alive_;
  };
  Result<std::unique_ptr<DirectoryWatcher>> start(const std::filesystem::path& folder,
                                                  std::shared_ptr<const OwnChanges>) override {
    if (folder == "/fails") return fail(errors::Internal{"No space left for watches"});
    return std::make_unique<Watcher>(alive);
  }
  std::atomic<int> alive = 0;
};

// The folders the takeover started watching, as its callback reports them.
class Taken {
 public:
  void add(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    folders_.push_back(folder);
    changed_.notify_all();
  }
  // The folders once `count` have come (a generous ceiling: the wait ends
  // as soon as they have).
  std::vector<std::filesystem::path> once(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return folders_.size() >= count; });
    return folders_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::filesystem::path> folders_;
};

// Whether `done` comes true within a generous ceiling; asked again every
// few milliseconds, for what another thread does in its own time.
bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Two processes of the user, as two states on one lock file: flock locks
// belong to the open file, so they exclude each other within a process too.
struct TwoWindows {
  testing::TempDir dir;
  std::filesystem::path lock_file = dir.path() / "state" / "watch.lock";
  WatchState holder;
  CountingLauncher holder_launcher;
  std::unique_ptr<WatchState> waiter = std::make_unique<WatchState>();
  std::shared_ptr<CountingLauncher> waiter_launcher = std::make_shared<CountingLauncher>();
  Taken taken;

  TwoWindows() {
    holder.lock_file = waiter->lock_file = lock_file;
    waiter->takeover = std::make_shared<WatchTakeover>(
        *waiter, waiter_launcher, [this](const std::filesystem::path& folder) { taken.add(folder); });
    EXPECT_TRUE(start_watcher(holder, holder_launcher, "/a"));
  }
  ~TwoWindows() {
    stop_watcher(holder);
    waiter.reset();
  }
  // Takes the lock as a third process would, blocking until it is free,
  // and lets it go: once this returns, a waiter that was to let the lock go
  // at once has done so, or never had it.
  void take_and_release_lock() const {
    auto fd = open_watch_lock_file(lock_file);
    ASSERT_TRUE(fd.has_value());
    ASSERT_EQ(::flock(fd->get(), LOCK_EX), 0);
  }
};

TEST(WatchTakeover, AWindowThatFoundTheWatchTakenWatchesOnceTheHolderLetsItGo) {
  TwoWindows windows;
  WatchState& waiter = *windows.waiter;
  auto refused = start_watcher(waiter, *windows.waiter_launcher, "/b");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(is_watched_elsewhere(refused.error()));
  EXPECT_TRUE(waiter.takeover->waiting());
  // A newer choice replaces the folder waited for.
  EXPECT_FALSE(start_watcher(waiter, *windows.waiter_launcher, "/c").has_value());

  // The holder moving its watch keeps the lock throughout.
  ASSERT_TRUE(start_watcher(windows.holder, windows.holder_launcher, "/d"));
  EXPECT_EQ(current_watch_folder(windows.holder), std::filesystem::path("/d"));
  EXPECT_EQ(windows.waiter_launcher->alive, 0);

  log::ScopedCapture capture;
  stop_watcher(windows.holder);
  EXPECT_EQ(windows.taken.once(1), std::vector<std::filesystem::path>{"/c"});
  EXPECT_EQ(current_watch_folder(waiter), std::filesystem::path("/c"));
  EXPECT_EQ(windows.waiter_launcher->alive, 1);
  EXPECT_FALSE(waiter.takeover->waiting());
  EXPECT_EQ(capture.with_message("the watch taken over from another window").size(), 1u);
  // The lock came along: now the other window is the one that waits.
  auto now_refused = start_watcher(windows.holder, windows.holder_launcher, "/a");
  ASSERT_FALSE(now_refused.has_value());
  EXPECT_TRUE(is_watched_elsewhere(now_refused.error()));
}

TEST(WatchTakeover, AFolderThatCannotBeWatchedWhenTheLockComesIsLoggedAndTheLockGoes) {
  TwoWindows windows;
  log::ScopedCapture capture;
  EXPECT_FALSE(start_watcher(*windows.waiter, *windows.waiter_launcher, "/fails").has_value());
  stop_watcher(windows.holder);
  EXPECT_TRUE(eventually([&] { return capture.with_message("cannot resume watching the folder").size() == 1; }));
  EXPECT_EQ(current_watch_folder(*windows.waiter), std::nullopt);
  EXPECT_TRUE(eventually([&] { return start_watcher(windows.holder, windows.holder_launcher, "/a").has_value(); }))
      << "the lock went with the failed start";
}

// A wait ended by a stop (the user switched the watch off), by the end of
// the process, or by the state going away takes no watch when the lock
// comes free, and holds it no longer than a moment.
TEST(WatchTakeover, AnEndedWaitTakesNothing) {
  enum class End { kStopWatcher, kStopForGood, kStateGone };
  for (End end : {End::kStopWatcher, End::kStopForGood, End::kStateGone}) {
    SCOPED_TRACE(static_cast<int>(end));
    TwoWindows windows;
    EXPECT_FALSE(start_watcher(*windows.waiter, *windows.waiter_launcher, "/b").has_value());
    std::shared_ptr<WatchTakeover> takeover = windows.waiter->takeover;
    switch (end) {
      case End::kStopWatcher: stop_watcher(*windows.waiter); break;
      case End::kStopForGood:
        takeover->stop();
        // And a later start does not wait again.
        EXPECT_FALSE(start_watcher(*windows.waiter, *windows.waiter_launcher, "/b").has_value());
        break;
      case End::kStateGone:
        takeover.reset();
        windows.waiter.reset();
        break;
    }
    if (takeover) {
      EXPECT_FALSE(takeover->waiting());
    }
    stop_watcher(windows.holder);
    windows.take_and_release_lock();
    EXPECT_EQ(windows.waiter_launcher->alive, 0);
    EXPECT_TRUE(windows.taken.once(0).empty());
    EXPECT_TRUE(
        eventually([&] { return start_watcher(windows.holder, windows.holder_launcher, "/a").has_value(); }))
        << "the lock is free again";
  }
}

}  // namespace
}  // namespace ordanex
