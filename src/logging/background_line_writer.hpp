#pragma once
// Hands formatted log lines to a thread of its own, so that logging never
// waits for the disk.
// Hand-written: spdlog 1.10 can neither rotate by UTC date nor drop new lines when its queue is full.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/app_error.hpp"
#include "base/time.hpp"

namespace ordanex::logging {

// One formatted line (line feed included) and the time it carries.
struct QueuedLine {
  std::string text;
  TimePoint time;
};

// Where the background writer puts the lines, in the order they were
// queued. Called from the writer thread only, never concurrently.
class LineDestination {
 public:
  virtual ~LineDestination() = default;
  virtual void write(std::span<const QueuedLine> lines) = 0;
};

// Owns a writer thread fed by a bounded queue. At most `capacity` lines wait
// (queued or being written); a line pushed beyond that is dropped and
// counted, never waited for. Destroying the writer writes out every line
// already queued and then joins the thread.
// try_push and dropped are thread-safe; stop is for the owner.
class BackgroundLineWriter {
 public:
  static constexpr std::size_t kDefaultCapacity = 128000;

  // Starts the thread. Fails only when the system refuses a new thread.
  static Result<std::unique_ptr<BackgroundLineWriter>> start(std::unique_ptr<LineDestination> destination,
                                                             std::size_t capacity = kDefaultCapacity);
  ~BackgroundLineWriter();
  BackgroundLineWriter(const BackgroundLineWriter&) = delete;
  BackgroundLineWriter& operator=(const BackgroundLineWriter&) = delete;

  // Queues a line; false when it was dropped (queue full, or stopped).
  // Holds the queue's lock only to append; never blocks on the writer.
  bool try_push(std::string text, TimePoint time);
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

  // Writes out what is queued and joins the thread; later lines are dropped.
  // Idempotent.
  void stop();

 private:
  BackgroundLineWriter(std::unique_ptr<LineDestination> destination, std::size_t capacity);
  void run();

  std::unique_ptr<LineDestination> destination_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<QueuedLine> queue_;
  std::size_t waiting_ = 0;  // queued plus the batch being written
  bool stopping_ = false;
  std::atomic<std::uint64_t> dropped_{0};
  std::thread thread_;
};

}  // namespace ordanex::logging
