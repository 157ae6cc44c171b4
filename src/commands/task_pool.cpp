/*
 * Runs posted tasks on a fixed set of threads that share one queue. post appends under the mutex
 * and wakes one thread. shutdown sets stopping_ and wakes all threads; they drain the queue, then
 * the joins finish.
 */
#include "commands/task_pool.hpp"

#include <pthread.h>

namespace ordanex {
namespace {

void run_guarded(TaskPool::Task& task) {
  try {
    task();
  } catch (...) {
    // A task reports its own failures; one that escapes must not end the
    // process or the thread.
  }
}

}  // namespace

TaskPool::TaskPool(std::size_t threads, std::string name) : name_(std::move(name)) {
  // With no threads, queued tasks would never run, not even during shutdown.
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { run(); });
    // Linux limits a thread name to 15 bytes plus the terminator, so longer names are cut.
    pthread_setname_np(threads_.back().native_handle(), name_.substr(0, 15).c_str());
  }
}

TaskPool::~TaskPool() { shutdown(); }

void TaskPool::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.push_back(std::move(task));
      wake_.notify_one();
      return;
    }
  }
  // Runs outside the lock, so a task that posts again cannot deadlock.
  run_guarded(task);
}

void TaskPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    // A second call finds nothing to join and returns.
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void TaskPool::run() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // A thread exits only when the queue is empty, so every task queued before shutdown still
      // runs.
      if (queue_.empty()) return;  // stopping, and nothing left to do
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    run_guarded(task);
  }
}

}  // namespace ordanex
