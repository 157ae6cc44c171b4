#pragma once
// One long operation at a time: the busy flag and the cancel flag.

#include <atomic>
#include <memory>

#include "base/app_error.hpp"
#include "state/app_state.hpp"

namespace ordanex {

// The token of the one long operation that may run. Destroying it, however
// its owner ends (return, error, exception, or a task discarded without
// having run), stores false into the busy flag. Move-only; a moved-from
// guard releases nothing.
class OperationGuard {
 public:
  explicit OperationGuard(std::shared_ptr<std::atomic<bool>> busy_flag) : busy_(std::move(busy_flag)) {}
  ~OperationGuard() { release(); }
  OperationGuard(OperationGuard&& other) noexcept = default;
  OperationGuard& operator=(OperationGuard&& other) noexcept {
    if (this != &other) {
      release();
      busy_ = std::move(other.busy_);
    }
    return *this;
  }
  OperationGuard(const OperationGuard&) = delete;
  OperationGuard& operator=(const OperationGuard&) = delete;

 private:
  void release() noexcept {
    if (busy_) busy_->store(false);
    busy_.reset();
  }
  std::shared_ptr<std::atomic<bool>> busy_;
};

inline constexpr std::string_view kBusyReason = "An operation is already running. Wait for it to finish or cancel it.";

// Claims the busy flag in one compare-and-swap. On success clears the
// cancel flag (a cancellation meant for an earlier operation must not reach
// this one) and gives the guard, to be moved into the worker. When an
// operation already runs, fails with InvalidInput kBusyReason and changes
// nothing, the cancel flag included. Thread-safe: of any number of racing
// callers exactly one wins.
Result<OperationGuard> try_begin_operation(const AppState& state);

// The command: while an operation runs, logs WARN "cancellation requested
// for current task" (target quorvane_lib::state) and sets the cancel flag,
// which stays set until the next try_begin_operation; while idle does
// nothing at all. The reply is null. Thread-safe.
void cancel_operation(const AppState& state);

}  // namespace ordanex
