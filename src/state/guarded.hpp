#pragma once
// A value with the mutex that guards it.

#include <mutex>
#include <utility>

namespace ordanex {

// Holds a T that is only reached through lock(). The mutex is a plain
// exclusive lock: a thread that fails while holding it leaves the value
// usable, as the next holder finds it.
template <typename T>
class Guarded {
 public:
  // Access for as long as the handle lives; never keep it across a call that
  // may take another part's lock in the wrong order.
  class Locked {
   public:
    explicit Locked(Guarded& g) : lock_(g.mutex_), value_(g.value_) {}
    T& operator*() { return value_; }
    T* operator->() { return &value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Locked lock() { return Locked(*this); }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace ordanex
