#pragma once
// Starts the logging pipeline: the filter, the daily log file behind its
// background writer, and the in-memory log.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/time.hpp"
#include "fs/file_system.hpp"
#include "logging/background_line_writer.hpp"
#include "logging/log_filter.hpp"
#include "logging/log_pipeline.hpp"
#include "logging/memory_log.hpp"

namespace ordanex::logging {

// What start-up may replace; tests use all of it.
struct LoggingOptions {
  const Clock* clock = nullptr;     // null: the system clock
  MemoryLog* memory = nullptr;      // null: memory_log()
  FileSystem* fs = nullptr;         // null: the real file system
  std::optional<LogFilter> filter;  // nullopt: filter_from_environment()
  std::size_t queue_capacity = BackgroundLineWriter::kDefaultCapacity;
};

// Logging while it lives. Destroying it takes the pipeline out, puts the
// base filter (INFO and above) back and writes out the lines still queued.
// Keep it for the whole run. Not thread-safe as an object.
class LoggingSession {
 public:
  explicit LoggingSession(std::shared_ptr<LogPipeline> pipeline) : pipeline_(std::move(pipeline)) {}
  ~LoggingSession();
  LoggingSession(const LoggingSession&) = delete;
  LoggingSession& operator=(const LoggingSession&) = delete;

  // Lines dropped because the file queue was full.
  std::uint64_t dropped_lines() { return pipeline_->file_writer().dropped(); }

 private:
  std::shared_ptr<LogPipeline> pipeline_;
};

// Creates `logs_dir` (mode 0700, with its parents), opens today's file, starts
// the writer and installs the filter and the pipeline as the one logging
// pipeline of the process. On failure nothing is installed and the text says
// why: "failed to create logs directory: <system text>", "failed to open log
// file <path>: <system text>", or, while another session lives, "initialising
// the logging facility failed: ...". Call from start-up; one session at a time.
std::expected<std::unique_ptr<LoggingSession>, std::string> init_logging(const std::filesystem::path& logs_dir,
                                                                         LoggingOptions options = {});

// init_logging, except that a failure writes one line to the error stream
// and gives null: the program then runs without logs.
std::unique_ptr<LoggingSession> start_logging(const std::filesystem::path& logs_dir, LoggingOptions options = {});

}  // namespace ordanex::logging
