#pragma once
// Structured logging: an event has a level, a target named after its
// component ("quorvane_lib::storage"), a message and key=value fields.
// Events pass the process-wide filter and then go to every installed sink.
// Never log a secret: no settings record, password or command payload.

#include <concepts>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"

namespace ordanex::log {

enum class Level { kTrace = 0, kDebug = 1, kInfo = 2, kWarn = 3, kError = 4 };
std::string_view level_name(Level level);  // "TRACE", "DEBUG", "INFO", "WARN", "ERROR"

// A field's value as text; `quoted` says it was a text (a file line quotes
// it) rather than a number or a boolean.
struct Field {
  std::string key;
  std::string value;
  bool quoted = true;
};

Field field(std::string_view key, std::string_view value);
inline Field field(std::string_view key, const std::string& value) { return field(key, std::string_view(value)); }
inline Field field(std::string_view key, const char* value) { return field(key, std::string_view(value)); }
Field field(std::string_view key, bool value);
template <std::integral T>
requires(!std::same_as<T, bool>) Field field(std::string_view key, T value) {
  return Field{std::string(key), std::to_string(value), false};
}

struct Event {
  Level level;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
  TimePoint time;
};

// Receives every event that passed the filter, on the thread that logged it.
// Implementations must be thread-safe and must not log themselves.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Event& event) = 0;
};

// Decides whether an event of `level` from `target` is kept. Thread-safe.
using Filter = std::function<bool(Level level, std::string_view target)>;
// Replaces the filter; the default keeps INFO and above.
void set_filter(Filter filter);
bool enabled(Level level, std::string_view target);

void add_sink(std::shared_ptr<Sink> sink);
void remove_sink(const std::shared_ptr<Sink>& sink);

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});
void emit(Level level, std::string_view target, std::string_view message, std::span<const Field> fields);

inline void trace(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  emit(Level::kTrace, t, m, f);
}
inline void debug(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  emit(Level::kDebug, t, m, f);
}
inline void info(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  emit(Level::kInfo, t, m, f);
}
inline void warn(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  emit(Level::kWarn, t, m, f);
}
inline void error(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) {
  emit(Level::kError, t, m, f);
}

// One event as a sink saw it, with owned texts.
struct RecordedEvent {
  Level level;
  std::string target;
  std::string message;
  std::vector<Field> fields;
  // The value of field `key`, or "" when absent.
  std::string field_value(std::string_view key) const;
  bool has_field(std::string_view key) const;
};

// Keeps every event it receives; for tests. Installs itself on construction
// with a filter that keeps everything, and restores on destruction.
class CapturingSink : public Sink {
 public:
  void write(const Event& event) override;
  std::vector<RecordedEvent> events() const;
  // Events whose message equals `message`.
  std::vector<RecordedEvent> with_message(std::string_view message) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

// Installs a CapturingSink for the lifetime of the object (tests).
class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;
  CapturingSink& sink() { return *sink_; }
  std::vector<RecordedEvent> events() const { return sink_->events(); }
  std::vector<RecordedEvent> with_message(std::string_view m) const { return sink_->with_message(m); }

 private:
  std::shared_ptr<CapturingSink> sink_;
};

}  // namespace ordanex::log
