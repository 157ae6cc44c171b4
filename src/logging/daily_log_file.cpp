/*
 * Implements the day-switching log destination. Each batch is gathered into one buffer, which is
 * flushed with write_all whenever a line's UTC day passes the open file's. open_day then moves
 * fd_, path_ and day_ on to that day's file.
 */
#include "logging/daily_log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "fs/write_all.hpp"

namespace ordanex::logging {
namespace {

// Flooring to whole days of the system clock gives the UTC date, so 23:59:59.9 still counts as the
// earlier day.
std::chrono::sys_days utc_day(TimePoint time) { return std::chrono::floor<std::chrono::days>(time); }

}  // namespace

std::string daily_log_file_name(TimePoint time) {
  return std::string(kLogFilePrefix) + format_time(utc_fields(time), ".%Y-%m-%d");
}

Result<std::unique_ptr<DailyLogFile>> DailyLogFile::open(std::filesystem::path folder, TimePoint now, FileSystem& fs) {
  std::unique_ptr<DailyLogFile> file(new DailyLogFile(std::move(folder), fs));
  if (auto opened = file->open_day(now); !opened) return fail(opened.error());
  return file;
}

Status DailyLogFile::open_day(TimePoint time) {
  std::filesystem::path path = folder_ / daily_log_file_name(time);
  // O_NONBLOCK: a FIFO planted at the name must not hang the writer.
  auto fd = fs_.open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (!fd) return fail(error_from_errno(path, fd.error()));
  auto info = fs_.fstat(fd->get());
  // fstat looks at what was actually opened, so a non-regular file under that name is refused even
  // though the open succeeded.
  if (!info) return fail(error_from_errno(path, info.error()));
  if (!S_ISREG(info->st_mode)) return fail(errors::Io{path, SourceError::custom_io("not a regular file")});
  // State changes only after every check passes, so a failed open_day leaves the previous day's
  // file in use.
  fd_ = std::move(*fd);
  path_ = std::move(path);
  day_ = utc_day(time);
  return {};
}

void DailyLogFile::write(std::span<const QueuedLine> lines) {
  std::string buffer;
  for (const auto& line : lines) {
    if (utc_day(line.time) > day_) {
      // The buffer is flushed before switching, so the lines gathered so far land in the old day's
      // file.
      write_out(buffer);
      (void)open_day(line.time);  // on failure the open file takes the lines and the switch is retried
    }
    buffer += line.text;
  }
  write_out(buffer);
}

void DailyLogFile::write_out(std::string& buffer) {
  if (buffer.empty()) return;
  (void)write_all(fs_, fd_.get(), std::as_bytes(std::span(buffer.data(), buffer.size())));
  buffer.clear();
}

}  // namespace ordanex::logging
