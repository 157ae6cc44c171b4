#pragma once
// The sink that turns each event that passed the filter into a file line and
// an in-memory entry.

#include <atomic>
#include <cstddef>
#include <memory>

#include "base/log.hpp"
#include "base/time.hpp"
#include "logging/background_line_writer.hpp"
#include "logging/memory_log.hpp"

namespace ordanex::logging {

// For every event: reads `clock` once, formats the file line on the calling
// thread and queues it (dropped when the queue is full), then records the
// entry in `memory` (which may alert). The thread column is as wide as the
// longest thread label written so far. Thread-safe. `memory` and `clock`
// must outlive the pipeline; the writer is shared so that a thread still
// inside write() after the pipeline was removed finds it alive (stopped).
class LogPipeline final : public log::Sink {
 public:
  LogPipeline(std::shared_ptr<BackgroundLineWriter> file, MemoryLog& memory, const Clock& clock)
      : file_(std::move(file)), memory_(memory), clock_(clock) {}

  void write(const log::Event& event) override;
  BackgroundLineWriter& file_writer() { return *file_; }

 private:
  std::shared_ptr<BackgroundLineWriter> file_;
  MemoryLog& memory_;
  const Clock& clock_;
  std::atomic<std::size_t> thread_width_{0};
};

}  // namespace ordanex::logging
