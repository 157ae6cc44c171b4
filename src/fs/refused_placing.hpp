#pragma once
// What each file system refused of the faster ways to place a file.

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace ordanex {

// Remembers, per device, that a no-replace rename (renameat2 with
// RENAME_NOREPLACE) or a hard link was refused there, so that a run of many
// files onto an exFAT stick or a network mount asks once, not once a file.
// Nothing is ever forgotten: a device number a later mount reuses only
// takes the slower way, which works everywhere. Thread-safe.
class RefusedPlacing {
 public:
  static constexpr unsigned kNoReplaceRename = 1;
  static constexpr unsigned kLink = 2;

  // Whether anything was refused anywhere yet: while not, a placing needs
  // no look at the device it works on.
  bool any() const { return any_.load(std::memory_order_acquire); }

  // The ways `device` refused (kNoReplaceRename | kLink), 0 for none.
  unsigned refused(dev_t device) const {
    std::lock_guard lock(mutex_);
    for (const auto& [known, ways] : devices_) {
      if (known == device) return ways;
    }
    return 0;
  }

  void remember(dev_t device, unsigned ways) {
    std::lock_guard lock(mutex_);
    any_.store(true, std::memory_order_release);
    for (auto& [known, refused] : devices_) {
      if (known == device) {
        refused |= ways;
        return;
      }
    }
    devices_.emplace_back(device, ways);
  }

 private:
  std::atomic<bool> any_{false};
  mutable std::mutex mutex_;
  std::vector<std::pair<dev_t, unsigned>> devices_;
};

}  // namespace ordanex
