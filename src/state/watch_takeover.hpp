#pragma once
// The watch taken over from another process of the user: while the settings
// say the watch is on and another window holds the watch lock, a thread of
// this process waits for that lock, blocked in the system, and watches as
// soon as the other process lets it go (it stopped watching, or it ended).

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "state/watch_state.hpp"

namespace ordanex {

class WatchTakeover {
 public:
  // `taken` runs on the waiting thread after a watcher started that way,
  // with the folder as asked; it must be thread-safe. Starts no thread yet.
  WatchTakeover(WatchState& watch, std::shared_ptr<WatcherLauncher> launcher,
                std::function<void(const std::filesystem::path&)> taken);
  WatchTakeover(const WatchTakeover&) = delete;
  WatchTakeover& operator=(const WatchTakeover&) = delete;
  // As stop(); the thread, which may still be blocked on the lock, is left
  // to end with the process and touches nothing of this object's then.
  ~WatchTakeover();

  // Waits for the watch lock and then watches `folder` for the start
  // numbered `request` (start_watcher_for_request): a stop or start asked
  // after that one, also while the watcher is being made, wins, and the
  // lock goes again. Replaces the folder of a wait under way. A folder
  // that cannot be watched then is logged as WARN "cannot resume watching
  // the folder" {path, error}. Does not block. Thread-safe.
  void wait_for(std::filesystem::path folder, std::uint64_t request);
  // Ends the wait: a lock taken after this is let go at once. Does not
  // block, and may be called from `taken` or a start the wait made.
  // Thread-safe.
  void cancel();
  // Ends the wait for good (the process is quitting): returns once no
  // start of the wait is under way; wait_for does nothing afterwards.
  void stop();
  // Whether a wait is under way. Thread-safe.
  bool waiting() const;
  // For tests: runs on the waiting thread once it holds the lock and has
  // taken the request, before the start. Set before the first wait.
  void set_before_start(std::function<void()> hook) { before_start_ = std::move(hook); }

 private:
  // Shared with the thread, which outlives this object when it is blocked
  // on the lock at the end.
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::filesystem::path> wanted;
    std::uint64_t request = 0;  // the start that `wanted` serves
    bool starting = false;
    bool stopped = false;
    bool thread_started = false;
  };
  static void run(std::shared_ptr<Shared> shared, WatchTakeover* self, std::filesystem::path lock_file);
  void start_on(const std::filesystem::path& folder, std::uint64_t request, std::shared_ptr<const UniqueFd> lock);

  WatchState& watch_;
  std::shared_ptr<WatcherLauncher> launcher_;
  std::function<void(const std::filesystem::path&)> taken_;
  std::function<void()> before_start_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace ordanex
