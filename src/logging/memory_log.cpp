/*
 * Stores entries for the Logs tab and alerts WARN and ERROR entries. record builds the entry
 * without a lock, takes the entry mutex only to append (dropping the oldest entry at capacity),
 * and calls the sender after that lock is released. A thread-local flag keeps the sender's own
 * logging from alerting again. select walks from the newest entry back and reverses the result.
 */
#include "logging/memory_log.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace ordanex::logging {
namespace {

// Set while an alert is being sent, so a sender that logs cannot start an
// endless chain of alerts.
thread_local bool t_sending_alert = false;

}  // namespace

void MemoryLog::record(log::Level level, std::string_view target, std::string_view message,
                       std::span<const log::Field> fields, TimePoint time) {
  LogEntry entry;
  // Relaxed ordering is enough: each id is unique and the ids rise, though appends may land out of
  // id order.
  entry.id = next_id_.fetch_add(1, std::memory_order_relaxed);
  entry.timestamp = format_time(local_fields(time), "%H:%M:%S%.3f");
  entry.level = std::string(log::level_name(level));
  entry.target = std::string(target);
  entry.message = std::string(message);
  // Values are joined without quotes: path=C:\a "b" n=3.
  if (!fields.empty()) {
    std::string joined;
    for (const auto& f : fields) {
      if (!joined.empty()) joined += ' ';
      joined += f.key;
      joined += '=';
      joined += f.value;
    }
    entry.fields = std::move(joined);
  }

  // A rank above 2 means WARN or ERROR, or a name that ranks above INFO.
  const bool alert = level_rank(entry.level) > 2 && !t_sending_alert;
  std::shared_ptr<AlertSender> sender;
  if (alert) {
    std::lock_guard lock(sender_mutex_);
    // The pointer is copied under sender_mutex_ so that a concurrent set_alert_sender cannot
    // destroy the sender during the call.
    sender = sender_;
  }
  {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kCapacity) entries_.pop_front();
    // The entry is copied when the alert still needs it, and moved otherwise.
    entries_.push_back(sender ? entry : std::move(entry));
  }
  if (sender) {
    // send_alert is noexcept, so the flag is always reset.
    t_sending_alert = true;
    sender->send_alert(entry);
    t_sending_alert = false;
  }
}

std::vector<LogEntry> MemoryLog::select(std::string_view min_level, std::uint64_t limit, std::uint64_t after_id) const {
  const int min_rank = level_rank(to_upper(min_level));
  // A limit of 0 becomes 1; clamping before the cast keeps a huge uint64 from narrowing. For
  // example, a limit of 100000 gives 5000.
  const std::size_t cap = limit == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(limit, kCapacity));
  std::vector<LogEntry> selected;
  {
    std::lock_guard lock(mutex_);
    // From the newest back, so only the entries that are kept get copied.
    for (auto it = entries_.rbegin(); it != entries_.rend() && selected.size() < cap; ++it)
      if (it->id > after_id && level_rank(it->level) >= min_rank) selected.push_back(*it);
  }
  // The newest-first scan is turned back into oldest first.
  std::reverse(selected.begin(), selected.end());
  return selected;
}

void MemoryLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void MemoryLog::set_alert_sender(std::shared_ptr<AlertSender> sender) {
  std::lock_guard lock(sender_mutex_);
  sender_ = std::move(sender);
}

MemoryLog& memory_log() {
  static MemoryLog* log = new MemoryLog();  // never destroyed: threads may log during exit
  return *log;
}

}  // namespace ordanex::logging
