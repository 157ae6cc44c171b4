/*
 * Tests the one-operation-at-a-time guard kept in AppState. try_begin_operation sets the state's
 * busy flag and hands a movable OperationGuard to one caller. Destroying that guard clears the
 * flag, however its owner ends. cancel_operation raises the cancel flag, and logs, only while a
 * guard is held. Each test reads busy_flag and cancel_flag straight from the state after each
 * step.
 */
#include "state/operation_guard.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <stdexcept>
#include <thread>

#include "base/log.hpp"

namespace ordanex {
namespace {

// Each test takes its own state, so a flag one test leaves set cannot reach another.
AppState fresh_state() { return make_app_state(AppPaths{}, AppSettings{}); }

TEST(OperationGuard, OfManyRacingBeginsExactlyOneWins) {
  const AppState state = fresh_state();
  constexpr int kThreads = 16;
  // The race is repeated 50 times, because a single round can pick exactly one winner by luck.
  for (int round = 0; round < 50; ++round) {
    // The barrier lets all 16 threads call try_begin_operation at once, so their begins overlap.
    std::barrier start(kThreads);
    std::atomic<int> winners = 0;
    // The winner's guard is parked in its own slot so it outlives its thread; were it dropped at
    // thread exit, a later thread could win too and the count would exceed one.
    std::vector<std::optional<OperationGuard>> guards(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        if (auto guard = try_begin_operation(state)) {
          ++winners;
          guards[t].emplace(std::move(*guard));
        }
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(winners.load(), 1) << "round " << round;
    // Destroying the one stored guard must drop the flag, so the next round starts idle.
    guards.clear();
    EXPECT_FALSE(state.busy_flag->load());
  }
}

TEST(OperationGuard, ReleasedHoweverItsOwnerEnds) {
  const AppState state = fresh_state();
  // Every begin in this test must succeed, because each earlier guard has already been destroyed
  // by then.
  const auto begin = [&] {
    auto guard = try_begin_operation(state);
    EXPECT_TRUE(guard.has_value());
    return std::move(*guard);
  };

  try {
    // The guard is destroyed during stack unwinding, before the catch runs.
    OperationGuard guard = begin();
    throw std::runtime_error("worker failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(state.busy_flag->load()) << "after an exception";

  {
    // A task that is discarded before it ever runs still releases.
    auto task = std::make_unique<std::function<void()>>([guard = std::make_shared<OperationGuard>(begin())] {});
    // The shared guard lives inside the never-called function object, so the flag is still set.
    EXPECT_TRUE(state.busy_flag->load());
    task.reset();
  }
  EXPECT_FALSE(state.busy_flag->load()) << "after a discarded task";

  // The guard is moved into the thread's callable and ends when that callable is destroyed.
  std::thread worker([guard = begin()] {});
  worker.join();
  EXPECT_FALSE(state.busy_flag->load()) << "after the worker returned";

  OperationGuard first = begin();
  OperationGuard moved = std::move(first);
  // Both guards are still alive here; the move must not have released the flag.
  EXPECT_TRUE(state.busy_flag->load()) << "a moved-from guard releases nothing";
}

TEST(OperationGuard, RefusedBeginKeepsTheCancelFlag) {
  const AppState state = fresh_state();
  auto running = try_begin_operation(state);
  ASSERT_TRUE(running.has_value());
  // Cancelling while an operation runs sets the flag for that operation to see.
  cancel_operation(state);
  ASSERT_TRUE(state.cancel_flag->load());

  auto second = try_begin_operation(state);
  ASSERT_FALSE(second.has_value());
  ASSERT_TRUE(second.error().is<errors::InvalidInput>());
  // A busy refusal is InvalidInput carrying kBusyReason, so callers can tell it from other invalid
  // input.
  EXPECT_EQ(second.error().get_if<errors::InvalidInput>()->reason, kBusyReason);
  EXPECT_TRUE(state.cancel_flag->load()) << "the running operation must still see its cancellation";

  // Assigning an error to the Result destroys the guard it held, which frees the state.
  running = fail(invalid_input("released"));  // drops the guard
  auto next = try_begin_operation(state);
  ASSERT_TRUE(next.has_value());
  // A successful begin clears the cancel flag left over from the earlier operation.
  EXPECT_FALSE(state.cancel_flag->load()) << "an old cancellation does not reach the next operation";
}

TEST(OperationGuard, CancelWhileIdleDoesNothing) {
  const AppState state = fresh_state();
  log::ScopedCapture capture;
  // With no operation running, the request is dropped without setting the flag or writing to the
  // log.
  cancel_operation(state);
  EXPECT_FALSE(state.cancel_flag->load());
  EXPECT_TRUE(capture.events().empty());

  auto guard = try_begin_operation(state);
  cancel_operation(state);
  EXPECT_TRUE(state.cancel_flag->load());
  // Exactly one event, a warning under the state target, is logged for a cancellation while busy.
  ASSERT_EQ(capture.with_message("cancellation requested for current task").size(), 1u);
  EXPECT_EQ(capture.events()[0].level, log::Level::kWarn);
  EXPECT_EQ(capture.events()[0].target, "quorvane_lib::state");
}

}  // namespace
}  // namespace ordanex
