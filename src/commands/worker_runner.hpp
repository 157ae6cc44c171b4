#pragma once
// Runs the work of a long operation on the blocking pool and hands its end
// back to the command pool.

#include <atomic>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "commands/task_pool.hpp"

namespace ordanex {

class WorkerRunner {
 public:
  // Both pools must outlive the runner's last use.
  WorkerRunner(TaskPool& blocking, TaskPool& tasks) : blocking_(blocking), tasks_(tasks) {}

  // Runs `work` on the blocking pool, then `finish` on the command pool
  // with its result. When `work` throws, `finish` gets Internal "{name}
  // thread terminated unexpectedly: task {id} panicked with message
  // \"{what}\"" (" panicked" alone for a throw that is no std::exception).
  // Whatever `work` owns is destroyed before `finish` is queued, so a
  // busy-flag guard it holds is free by then. Thread-safe.
  template <typename T>
  void start(std::string name, std::move_only_function<T()> work,
             std::move_only_function<void(std::expected<T, AppError>)> finish) {
    auto slot = std::make_shared<std::optional<T>>();
    run([slot, work = std::move(work)]() mutable { slot->emplace(work()); },
        [slot, name = std::move(name), finish = std::move(finish)](std::optional<std::string> death) mutable {
          if (death) {
            finish(std::unexpected(AppError(errors::Internal{name + " thread terminated unexpectedly: " + *death})));
          } else {
            finish(std::move(**slot));
          }
        });
  }

  // Blocks until no work runs or waits on the blocking pool.
  void wait_idle();
  // Number of works started and not yet ended.
  std::size_t in_flight();

 private:
  void run(std::move_only_function<void()> work, std::move_only_function<void(std::optional<std::string>)> finish);

  TaskPool& blocking_;
  TaskPool& tasks_;
  std::atomic<std::uint64_t> next_id_{1};
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t in_flight_ = 0;
};

}  // namespace ordanex
