#include "state/watch_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "testing/temp_dir.hpp"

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

  Result<std::unique_ptr<DirectoryWatcher>> start(const std::filesystem::path& folder,
                                                  std::shared_ptr<const OwnChanges>) override {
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
  for (const char* relative : {"Inbox", ".", "~/Inbox"}) {
    auto refused = start_watcher(watch, launcher, relative);
    ASSERT_FALSE(refused.has_value()) << relative;
    EXPECT_EQ(format_app_error(refused.error()),
              std::string("Invalid input: The watch folder must be an absolute path: ") + relative);
    EXPECT_EQ(launcher.alive, 0) << "a refused start leaves no watcher running, as a failed one";
    EXPECT_EQ(current_watch_folder(watch), std::nullopt);
  }

  ASSERT_TRUE(start_watcher(watch, launcher, "/c"));
  stop_watcher(watch);
  stop_watcher(watch);
  EXPECT_EQ(launcher.alive, 0);
  EXPECT_EQ(current_watch_folder(watch), std::nullopt);
}

TEST(WatchState, StartLogsWithoutFields) {
  WatchState watch;
  FakeLauncher launcher;
  log::ScopedCapture capture;
  ASSERT_TRUE(start_watcher(watch, launcher, "/home/u/private"));
  const auto logged = capture.with_message("watch folder started");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].target, "quorvane_lib::features::watch");
  EXPECT_TRUE(logged[0].fields.empty());
}

TEST(WatchState, AWatchThatEndedByItselfIsNoLongerReported) {
  struct Launcher final : WatcherLauncher {
    struct Watcher final : DirectoryWatcher {
      Watcher(std::atomic<bool>& running, int& alive) : running_(running), alive_(alive) { ++alive_; }
      ~Watcher() override { --alive_; }
      bool running() const override { return running_.load(); }
      std::atomic<bool>& running_;
      int& alive_;
    };
    Result<std::unique_ptr<DirectoryWatcher>> start(const std::filesystem::path&,
                                                    std::shared_ptr<const OwnChanges>) override {
      return std::make_unique<Watcher>(running, alive);
    }
    std::atomic<bool> running{true};
    int alive = 0;
  };
  WatchState watch;
  Launcher launcher;
  ASSERT_TRUE(start_watcher(watch, launcher, "/w"));
  EXPECT_EQ(current_watch_folder(watch), std::filesystem::path("/w"));
  launcher.running = false;  // the watched folder went away
  EXPECT_EQ(current_watch_folder(watch), std::nullopt);
  EXPECT_EQ(launcher.alive, 0) << "the ended watcher is dropped with its folder";
  EXPECT_EQ(current_watch_folder(watch), std::nullopt);
  launcher.running = true;
  ASSERT_TRUE(start_watcher(watch, launcher, "/w"));
  EXPECT_EQ(current_watch_folder(watch), std::filesystem::path("/w"));
  EXPECT_EQ(launcher.alive, 1);
}

// Runs `during_start` while a watcher is being created, and notes what the
// state records at the moment each watcher is destroyed.
class HookedLauncher final : public WatcherLauncher {
 public:
  class Watcher final : public DirectoryWatcher {
   public:
    Watcher(HookedLauncher& owner, std::filesystem::path folder) : owner_(owner), folder_(std::move(folder)) {}
    ~Watcher() override {
      const auto recorded = current_watch_folder(*owner_.watch);
      owner_.seen_at_end.push_back(folder_.string() + " ended, recorded " +
                                   (recorded ? recorded->string() : std::string("none")));
    }

   private:
    HookedLauncher& owner_;
    std::filesystem::path folder_;
  };

  Result<std::unique_ptr<DirectoryWatcher>> start(const std::filesystem::path& folder,
                                                  std::shared_ptr<const OwnChanges>) override {
    if (auto hook = std::exchange(during_start, nullptr)) hook();
    return std::make_unique<Watcher>(*this, folder);
  }

  WatchState* watch = nullptr;
  std::function<void()> during_start;
  std::vector<std::string> seen_at_end;
};

TEST(WatchState, AStartThatLandsDuringAnotherIsReplacedWholly) {
  WatchState watch;
  HookedLauncher launcher;
  launcher.watch = &watch;
  // While the watcher on /a is being created, a second start on /b runs to
  // its end; /a records itself last and so replaces it.
  launcher.during_start = [&] { ASSERT_TRUE(start_watcher(watch, launcher, "/b")); };
  ASSERT_TRUE(start_watcher(watch, launcher, "/a"));
  EXPECT_EQ(current_watch_folder(watch), std::filesystem::path("/a"));
  // The replaced watcher ends once /a is recorded as a whole, never while
  // the watcher on /a runs and /b is still named as the watched folder.
  EXPECT_EQ(launcher.seen_at_end, std::vector<std::string>{"/b ended, recorded /a"});

  stop_watcher(watch);
  EXPECT_EQ(launcher.seen_at_end.back(), "/a ended, recorded none");
}

// Starts and stops from several threads at once: whatever their order, a
// folder is recorded exactly when one watcher runs.
TEST(WatchState, ConcurrentStartsAndStopsKeepFolderAndWatcherTogether) {
  struct Launcher final : WatcherLauncher {
    struct Watcher final : DirectoryWatcher {
      explicit Watcher(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
      ~Watcher() override { --alive_; }
      std::atomic<int>& alive_;
    };
    Result<std::unique_ptr<DirectoryWatcher>> start(const std::filesystem::path&,
                                                    std::shared_ptr<const OwnChanges>) override {
      return std::make_unique<Watcher>(alive);
    }
    std::atomic<int> alive{0};
  };
  WatchState watch;
  Launcher launcher;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        if ((i + t) % 3 == 0) {
          stop_watcher(watch);
        } else {
          (void)start_watcher(watch, launcher, "/w" + std::to_string(t));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(launcher.alive.load(), current_watch_folder(watch).has_value() ? 1 : 0);
}

// The end of an operation asks the running watcher to settle while the
// record still holds the operation's changes, and forgets them after.
TEST(WatchState, AnOperationsEndSettlesTheWatcherThenForgetsItsChanges) {
  struct Launcher final : WatcherLauncher {
    struct Watcher final : DirectoryWatcher {
      Watcher(std::shared_ptr<const OwnChanges> own, std::vector<std::string>& seen)
          : own_(std::move(own)), seen_(seen) {}
      void settle() override { seen_.push_back(own_->was_made("/w/Organized/a.jpg") ? "settled, marked" : "settled"); }
      std::shared_ptr<const OwnChanges> own_;
      std::vector<std::string>& seen_;
    };
    Result<std::unique_ptr<DirectoryWatcher>> start(const std::filesystem::path&,
                                                    std::shared_ptr<const OwnChanges> own) override {
      return std::make_unique<Watcher>(std::move(own), seen);
    }
    std::vector<std::string> seen;
  };
  testing::TempDir dir;
  const std::filesystem::path made = dir.path() / "made";
  WatchState watch;
  Launcher launcher;
  {
    OwnChangesScope unwatched(watch);  // nothing watched: its end only forgets
    ASSERT_TRUE(unwatched.fs().mkdir(made, 0755));
    EXPECT_TRUE(watch.own->was_made(made.native()));
  }
  EXPECT_FALSE(watch.own->was_made(made.native()));

  ASSERT_TRUE(start_watcher(watch, launcher, "/w"));
  {
    OwnChangesScope own(watch);
    watch.own->made("/w/Organized/a.jpg");
    EXPECT_TRUE(launcher.seen.empty());
  }
  EXPECT_EQ(launcher.seen, std::vector<std::string>{"settled, marked"});
  EXPECT_FALSE(watch.own->was_made("/w/Organized/a.jpg"));
}

// Two states on one lock file stand for two processes of the user (a
// flock belongs to its open file, so they exclude each other as processes
// do): the later one starts no watcher while the first watches, and the
// launcher is not even asked; once the first stops, it may. A state restarts
// its own watch while it holds the lock.
TEST(WatchState, OneStateOnALockFileWatchesAtATime) {
  testing::TempDir dir;
  WatchState first;
  WatchState second;
  first.lock_file = second.lock_file = dir.path() / "state" / "watch.lock";
  FakeLauncher first_launcher;
  FakeLauncher second_launcher;

  ASSERT_TRUE(start_watcher(first, first_launcher, "/a"));
  ASSERT_TRUE(start_watcher(first, first_launcher, "/b")) << "a restart in the watching state";
  auto refused = start_watcher(second, second_launcher, "/b");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(is_watched_elsewhere(refused.error())) << format_app_error(refused.error());
  EXPECT_EQ(second_launcher.alive, 0);
  EXPECT_EQ(current_watch_folder(second), std::nullopt);
  EXPECT_FALSE(is_watched_elsewhere(AppError(errors::Internal{"No space left for watches"})));

  stop_watcher(first);
  ASSERT_TRUE(start_watcher(second, second_launcher, "/b"));
  EXPECT_EQ(current_watch_folder(second), std::filesystem::path("/b"));
  EXPECT_FALSE(start_watcher(first, first_launcher, "/b").has_value());

  // A watch that failed to start, or ended by itself, holds nothing.
  EXPECT_FALSE(start_watcher(second, second_launcher, "/fails").has_value());
  ASSERT_TRUE(start_watcher(first, first_launcher, "/a"));
}

// A lock file that cannot be made does not keep the user from watching.
TEST(WatchState, AnUnusableLockFileIsLoggedAndTheWatchStarts) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "a-file") << "x";
  WatchState watch;
  watch.lock_file = dir.path() / "a-file" / "watch.lock";
  FakeLauncher launcher;
  log::ScopedCapture capture;
  ASSERT_TRUE(start_watcher(watch, launcher, "/a"));
  EXPECT_EQ(launcher.alive, 1);
  EXPECT_EQ(capture.with_message("watch lock unavailable").size(), 1u);
}

// The folder is recorded where it leads.
TEST(WatchState, TheFolderIsRecordedWhereItLeads) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "real" / "sub");
  std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  WatchState watch;
  FakeLauncher launcher;
  for (const std::filesystem::path& spelling :
       {dir.path() / "link", dir.path() / "link/", dir.path() / "link//sub/..", dir.path() / "real/./sub/.."}) {
    ASSERT_TRUE(start_watcher(watch, launcher, spelling));
    EXPECT_EQ(current_watch_folder(watch), dir.path() / "real") << spelling;
  }
}

}  // namespace
}  // namespace ordanex
