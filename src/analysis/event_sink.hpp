#pragma once
// Where events for the front end go: the window shell's listeners in the
// application, a recorder in tests.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"

namespace ordanex {

// Delivers one named event with its JSON payload to every listener.
// Implementations must be safe to call from any thread and must not block
// for long: workers and the classification pool call it.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual Status emit(std::string_view event_name, std::string_view json_payload) = 0;
};

// Keeps every event it is given, in order; for tests. Thread-safe.
class RecordingEventSink final : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;
    bool operator==(const Event&) const = default;
  };

  Status emit(std::string_view event_name, std::string_view json_payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back(Event{std::string(event_name), std::string(json_payload)});
    return {};
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The payloads alone, in order.
  std::vector<std::string> payloads() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Event& event : events_) out.push_back(event.payload);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace ordanex
