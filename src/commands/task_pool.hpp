#pragma once
// A fixed set of threads that run queued tasks in order of arrival.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ordanex {

class TaskPool {
 public:
  using Task = std::move_only_function<void()>;

  // Starts `threads` threads (at least one), named `name` for debuggers.
  TaskPool(std::size_t threads, std::string name);
  // shutdown().
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task`. After shutdown() the task runs at once on the caller's
  // thread, so no task is ever dropped. A task that throws is caught and
  // dropped. Thread-safe.
  void post(Task task);

  // Lets the threads finish every queued task, then joins them.
  // Idempotent; never call it from one of the pool's own threads.
  void shutdown();

 private:
  void run();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ordanex
