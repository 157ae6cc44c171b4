#pragma once
// The log file of the day: "quorvane.log.2025-03-07" (UTC date) in the logs
// folder, appended to, never truncated or deleted.

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "fs/file_system.hpp"
#include "fs/unique_fd.hpp"
#include "logging/background_line_writer.hpp"

namespace ordanex::logging {

inline constexpr std::string_view kLogFilePrefix = "quorvane.log";

// "quorvane.log." followed by the UTC date of `time` as year-month-day.
std::string daily_log_file_name(TimePoint time);

// Writes lines into the file named for their UTC date. A line whose date is
// later than the open file's moves the writer on to that day's file; an
// earlier one (a clock set back, or two threads racing at midnight) goes
// into the open file, so the writer never returns to a past day. Files are
// opened O_APPEND with mode 0600 and only regular files are accepted. When
// the next day's file cannot be opened the lines stay in the open file and
// the switch is tried again with the next lines. A failed write loses those
// lines; there is nobody to tell.
// Not thread-safe: the background writer is its only user.
class DailyLogFile final : public LineDestination {
 public:
  // Opens the file for `now` in `folder` (which must exist).
  static Result<std::unique_ptr<DailyLogFile>> open(std::filesystem::path folder, TimePoint now,
                                                    FileSystem& fs = real_file_system());

  void write(std::span<const QueuedLine> lines) override;
  const std::filesystem::path& current_path() const { return path_; }

 private:
  DailyLogFile(std::filesystem::path folder, FileSystem& fs) : folder_(std::move(folder)), fs_(fs) {}
  Status open_day(TimePoint time);
  void write_out(std::string& buffer);

  std::filesystem::path folder_;
  FileSystem& fs_;
  std::chrono::sys_days day_{};
  std::filesystem::path path_;
  UniqueFd fd_;
};

}  // namespace ordanex::logging
