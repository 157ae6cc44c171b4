/*
 * Runs work on the blocking pool, turns any throw into a text, updates the count of running works,
 * then queues finish on the task pool.
 */
#include "commands/worker_runner.hpp"

#include <exception>

#include "base/json_writer.hpp"

namespace ordanex {

void WorkerRunner::run(std::move_only_function<void()> work,
                       std::move_only_function<void(std::optional<std::string>)> finish) {
  // Ids start at 1, so the first throw reads, for example, task 1 panicked with message "boom"
  // when what() is boom.
  const std::uint64_t id = next_id_.fetch_add(1);
  {
    std::lock_guard lock(mutex_);
    ++in_flight_;
  }
  blocking_.post([this, id, work = std::move(work), finish = std::move(finish)]() mutable {
    std::optional<std::string> death;
    try {
      work();
    } catch (const std::exception& failure) {
      death = "task " + std::to_string(id) + " panicked with message " + json_quote(failure.what());
    } catch (...) {
      death = "task " + std::to_string(id) + " panicked";
    }
    work = nullptr;  // what the work owned (its guard) goes before the answer
    {
      std::lock_guard lock(mutex_);
      // The count drops before finish is queued, so wait_idle can return while a finish is still
      // pending on the task pool.
      --in_flight_;
    }
    idle_.notify_all();
    tasks_.post([finish = std::move(finish), death = std::move(death)]() mutable { finish(std::move(death)); });
  });
}

void WorkerRunner::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return in_flight_ == 0; });
}

std::size_t WorkerRunner::in_flight() {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

}  // namespace ordanex
