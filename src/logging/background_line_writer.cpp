/*
 * Producers append to a mutex-guarded vector and signal a condition variable. run() swaps the
 * whole vector out as one batch and writes it without the lock, so pushes never wait on the
 * destination.
 */
#include "logging/background_line_writer.hpp"

#include <system_error>
#include <utility>

#include "logging/thread_label.hpp"

namespace ordanex::logging {

BackgroundLineWriter::BackgroundLineWriter(std::unique_ptr<LineDestination> destination, std::size_t capacity)
    : destination_(std::move(destination)), capacity_(capacity) {}

Result<std::unique_ptr<BackgroundLineWriter>> BackgroundLineWriter::start(std::unique_ptr<LineDestination> destination,
                                                                          std::size_t capacity) {
  std::unique_ptr<BackgroundLineWriter> writer(new BackgroundLineWriter(std::move(destination), capacity));
  try {
    // The raw pointer stays valid because the object sits at a fixed heap address, and the
    // destructor's stop() joins the thread before it is freed.
    writer->thread_ = std::thread([w = writer.get()] { w->run(); });
  } catch (const std::system_error& e) {
    return fail(errors::Internal{std::string("cannot start the log writer thread: ") + e.what()});
  }
  return writer;
}

BackgroundLineWriter::~BackgroundLineWriter() { stop(); }

bool BackgroundLineWriter::try_push(std::string text, TimePoint time) {
  {
    std::lock_guard lock(mutex_);
    // waiting_ still counts the batch being written. With capacity 4 and one line inside write(),
    // only three more are taken.
    if (stopping_ || waiting_ >= capacity_) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    queue_.push_back(QueuedLine{std::move(text), time});
    ++waiting_;
  }
  wake_.notify_one();
  return true;
}

void BackgroundLineWriter::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void BackgroundLineWriter::run() {
  set_thread_name("log-writer");
  std::vector<QueuedLine> batch;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The finished batch leaves waiting_ only now, after write() has returned.
      waiting_ -= batch.size();
      batch.clear();
      wake_.wait(lock, [&] { return !queue_.empty() || stopping_; });
      // The thread returns only with an empty queue, so lines queued before stop() are still
      // written first.
      if (queue_.empty()) return;  // stopping, and everything is written
      batch.swap(queue_);
    }
    destination_->write(batch);
  }
}

}  // namespace ordanex::logging
