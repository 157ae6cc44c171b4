#pragma once
// The in-memory log: the newest 5000 entries for the front end's Logs tab,
// and WARN/ERROR alerts to the front end.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "base/time.hpp"
#include "logging/log_entry.hpp"

namespace ordanex::logging {

// Delivers WARN and ERROR entries to the front end; the window shell
// implements it. Called on the thread that logged, with no lock of the log
// held. Must not throw; a failure to deliver is ignored. Events it logs
// itself are recorded but not alerted again.
class AlertSender {
 public:
  virtual ~AlertSender() = default;
  virtual void send_alert(const LogEntry& entry) noexcept = 0;
};

// Keeps the newest kCapacity entries, oldest first. Ids start at 1 and keep
// rising for the life of the object, across clear() too, so a client that
// asks for entries after the last id it saw never sees one twice.
// Thread-safe: the entry is built before the lock is taken, the lock is held
// only to append (or to select, or to clear), and the alert goes out after
// it is released. Entries may therefore stand in a different order than
// their ids when two threads log at the same moment.
class MemoryLog {
 public:
  static constexpr std::size_t kCapacity = 5000;

  // Records one event that passed the filter: text field values as they
  // are (no quotes), the local time of day of `time`. Alerts a WARN or ERROR
  // entry once a sender is set; before that, entries are only stored.
  void record(log::Level level, std::string_view target, std::string_view message, std::span<const log::Field> fields,
              TimePoint time);

  // The newest entries with an id above `after_id` whose level ranks at or
  // above `min_level` (any letter case; an unknown name counts as INFO), at
  // most `limit` of them (0 counts as 1, and never more than kCapacity),
  // oldest first.
  std::vector<LogEntry> select(std::string_view min_level, std::uint64_t limit, std::uint64_t after_id) const;

  // Removes every entry; ids go on counting.
  void clear();

  // Sets (or replaces) where alerts go; null stops them.
  void set_alert_sender(std::shared_ptr<AlertSender> sender);

 private:
  std::atomic<std::uint64_t> next_id_{1};
  mutable std::mutex mutex_;
  std::deque<LogEntry> entries_;
  std::mutex sender_mutex_;
  std::shared_ptr<AlertSender> sender_;
};

// The process's one in-memory log, created on first use and never destroyed
// (threads may log while the process exits).
MemoryLog& memory_log();

}  // namespace ordanex::logging
