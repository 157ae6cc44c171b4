/*
 * Sets up file and in-memory logging for the process and tears it down again. init_logging
 * resolves the clock, file system, memory log and filter from the options or from process
 * defaults. It claims a single global slot, creates the logs directory, opens the daily file,
 * starts the background writer, and installs the filter and then the pipeline sink.
 * LoggingSession's destructor undoes this in order and frees the slot last. start_logging reports
 * any failure on stderr and returns null instead of an error.
 */
#include "logging/start_logging.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "base/log.hpp"
#include "base/text.hpp"
#include "fs/folders.hpp"
#include "logging/daily_log_file.hpp"

namespace ordanex::logging {
namespace {

// Whether a session is live: the pipeline is installed at most once at a time.
std::atomic<bool> g_installed{false};

// The system's own words for an I/O failure ("Permission denied (os error 13)").
std::string system_text(const AppError& error) {
  // These two kinds are mapped to the matching errno text; others use their source error or the
  // formatted application error.
  if (error.is<errors::PathNotFound>()) return SourceError::from_errno(ENOENT).text();
  if (error.is<errors::PermissionDenied>()) return SourceError::from_errno(EACCES).text();
  if (const SourceError* source = error_source(error)) return source->text();
  return format_app_error(error);
}

void restore_base_filter() {
  // After a session ends, only INFO and above pass to any remaining sinks.
  log::set_filter([](log::Level level, std::string_view) { return level >= log::Level::kInfo; });
}

}  // namespace

LoggingSession::~LoggingSession() {
  // The sink is removed first so no new event reaches the pipeline; the writer is stopped before
  // the slot is freed, so a new session cannot start alongside a running writer.
  log::remove_sink(pipeline_);
  restore_base_filter();
  pipeline_->file_writer().stop();
  g_installed.store(false);
}

std::expected<std::unique_ptr<LoggingSession>, std::string> init_logging(const std::filesystem::path& logs_dir,
                                                                         LoggingOptions options) {
  const Clock& clock = options.clock ? *options.clock : system_clock();
  FileSystem& fs = options.fs ? *options.fs : real_file_system();
  MemoryLog& memory = options.memory ? *options.memory : memory_log();

  // exchange returns the previous value, so true means a session is already live.
  if (g_installed.exchange(true))
    return std::unexpected("initialising the logging facility failed: a logging pipeline is already installed");
  bool installed = false;
  // Frees the slot on every early return; `installed` becomes true only after the sink is added.
  struct ReleaseUnlessInstalled {
    bool& installed;
    ~ReleaseUnlessInstalled() {
      if (!installed) g_installed.store(false);
    }
  } release{installed};

  // The directories are created with mode 0700, owner only.
  if (auto made = create_dir_all(logs_dir, 0700, fs); !made)
    return std::unexpected("failed to create logs directory: " + system_text(made.error()));
  const TimePoint now = clock.now();
  auto file = DailyLogFile::open(logs_dir, now, fs);
  if (!file) {
    // The message rebuilds the file name from the same `now` that open used.
    return std::unexpected("failed to open log file " +
                           decode_utf8_lossy((logs_dir / daily_log_file_name(now)).native()) + ": " +
                           system_text(file.error()));
  }
  auto writer = BackgroundLineWriter::start(std::move(*file), options.queue_capacity);
  if (!writer) return std::unexpected("failed to start the log writer: " + format_app_error(writer.error()));

  // A filter given in the options takes precedence over the environment variable.
  LogFilter filter = options.filter ? std::move(*options.filter) : filter_from_environment();
  auto pipeline =
      std::make_shared<LogPipeline>(std::shared_ptr<BackgroundLineWriter>(std::move(*writer)), memory, clock);
  log::set_filter([filter = std::move(filter)](log::Level level, std::string_view target) {
    return filter.enabled(level, target);
  });
  // The filter is set before the sink is added, so the sink never sees events the new filter would
  // drop.
  log::add_sink(pipeline);
  installed = true;
  return std::make_unique<LoggingSession>(std::move(pipeline));
}

std::unique_ptr<LoggingSession> start_logging(const std::filesystem::path& logs_dir, LoggingOptions options) {
  auto session = init_logging(logs_dir, std::move(options));
  if (session) return std::move(*session);
  // Logging is not running, so the failure goes straight to stderr.
  std::fprintf(stderr, "[quorvane] failed to initialize logging: %s\n", session.error().c_str());
  return nullptr;
}

}  // namespace ordanex::logging
