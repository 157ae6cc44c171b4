#include "state/watch_takeover.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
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
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = std::exchange(during_next_start_, nullptr);
    }
    if (hook) hook();
    return std::make_unique<Watcher>(alive);
  }
  // Runs once, within the next start, while its watcher is being made.
  void during_next_start(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    during_next_start_ = std::move(hook);
  }
  std::atomic<int> alive = 0;

 private:
  std::mutex mutex_;
  std::function<void()> during_next_start_;
};

// Holds one thread at a point until another has done its part there.
class Meeting {
 public:
  // On the held thread: says it has come, and waits to be let on.
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return let_on_; });
  }
  // On the other thread.
  void await_arrival() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_; });
  }
  void let_on() {
    std::lock_guard lock(mutex_);
    let_on_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool let_on_ = false;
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

// The user switches the watch off, or picks another folder, while this
// window is taking the watch over: the request that came last stands, at
// every point of the takeover's start it can land on.
TEST(WatchTakeover, ARequestMadeDuringTheTakeoversStartWins) {
  enum class When { kBeforeTheWatcherIsMade, kWhileItIsMade, kAfterItIsRecorded };
  enum class Request { kSwitchOff, kAnotherFolder };
  for (When when : {When::kBeforeTheWatcherIsMade, When::kWhileItIsMade, When::kAfterItIsRecorded}) {
    for (Request request : {Request::kSwitchOff, Request::kAnotherFolder}) {
      SCOPED_TRACE(::testing::Message() << "when " << static_cast<int>(when) << ", request "
                                        << static_cast<int>(request));
      TwoWindows windows;
      WatchState& waiter = *windows.waiter;
      Meeting meeting;
      if (when == When::kBeforeTheWatcherIsMade) {
        waiter.takeover->set_before_start([&meeting, once = true]() mutable {
          if (std::exchange(once, false)) meeting.arrive_and_wait();
        });
      } else if (when == When::kWhileItIsMade) {
        windows.waiter_launcher->during_next_start([&] { meeting.arrive_and_wait(); });
      }
      EXPECT_FALSE(start_watcher(waiter, *windows.waiter_launcher, "/b").has_value());
      stop_watcher(windows.holder);
      if (when == When::kAfterItIsRecorded) {
        ASSERT_EQ(windows.taken.once(1), std::vector<std::filesystem::path>{"/b"});
      } else {
        meeting.await_arrival();
      }
      // The request of this window's other thread (its settings follower).
      if (request == Request::kSwitchOff) {
        stop_watcher(waiter);
      } else {
        (void)start_watcher(waiter, *windows.waiter_launcher, "/c");
      }
      meeting.let_on();

      if (request == Request::kSwitchOff) {
        waiter.takeover->stop();  // returns once the start under way has ended
        EXPECT_EQ(current_watch_folder(waiter), std::nullopt);
        EXPECT_EQ(windows.waiter_launcher->alive, 0);
        EXPECT_TRUE(
            eventually([&] { return start_watcher(windows.holder, windows.holder_launcher, "/a").has_value(); }))
            << "the lock went with the takeover's watcher";
      } else {
        EXPECT_TRUE(eventually([&] { return current_watch_folder(waiter) == std::filesystem::path("/c"); }));
        waiter.takeover->stop();
        EXPECT_EQ(current_watch_folder(waiter), std::filesystem::path("/c"));
        EXPECT_EQ(windows.waiter_launcher->alive, 1);
        // Told of a takeover of /b only when it watched /b for a while.
        const auto taken = windows.taken.once(0);
        const bool told_of_b = std::find(taken.begin(), taken.end(), std::filesystem::path("/b")) != taken.end();
        EXPECT_EQ(told_of_b, when == When::kAfterItIsRecorded);
      }
    }
  }
}

}  // namespace
}  // namespace ordanex
