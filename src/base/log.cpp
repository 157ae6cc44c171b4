/*
 * Keeps one process-wide registry holding a filter and a list of sinks behind a shared mutex, and
 * routes every emitted event through it. set_filter, add_sink and remove_sink lock it exclusively;
 * enabled and emit lock it shared, and emit copies the sink list so that sinks run after the lock
 * is released. CapturingSink stores owned copies of events under its own mutex. ScopedCapture
 * installs one with a keep-everything filter, and on destruction removes it and sets the
 * INFO-and-above filter again.
 */
#include "base/log.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace ordanex::log {
namespace {

struct Registry {
  std::shared_mutex mutex;
  Filter filter = [](Level level, std::string_view) { return level >= Level::kInfo; };
  std::vector<std::shared_ptr<Sink>> sinks;
};

Registry& registry() {
  // Allocated on the first call; initialisation of a function-local static is thread-safe in C++.
  static Registry* r = new Registry();  // never destroyed: threads may log during exit
  return *r;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::kTrace: return "TRACE";
    case Level::kDebug: return "DEBUG";
    case Level::kInfo: return "INFO";
    case Level::kWarn: return "WARN";
    case Level::kError: return "ERROR";
  }
  // Reached only for a value outside the enumerators, such as one made by a cast; such a value is
  // named INFO.
  return "INFO";
}

Field field(std::string_view key, std::string_view value) { return Field{std::string(key), std::string(value), true}; }
// A bool is stored as "true" or "false" and marked unquoted, like an integer, so a sink can tell
// it from text.
Field field(std::string_view key, bool value) { return Field{std::string(key), value ? "true" : "false", false}; }

void set_filter(Filter filter) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  r.filter = std::move(filter);
}

bool enabled(Level level, std::string_view target) {
  auto& r = registry();
  std::shared_lock lock(r.mutex);
  // With no sink installed, every level reports disabled, so callers can skip building fields.
  return !r.sinks.empty() && r.filter(level, target);
}

void add_sink(std::shared_ptr<Sink> sink) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  r.sinks.push_back(std::move(sink));
}

void remove_sink(const std::shared_ptr<Sink>& sink) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  std::erase(r.sinks, sink);
}

void emit(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) {
  auto& r = registry();
  std::vector<std::shared_ptr<Sink>> sinks;
  {
    std::shared_lock lock(r.mutex);
    // The filter runs under the shared lock. Several threads may call it at once, and it must not
    // call set_filter, add_sink or remove_sink, which need the exclusive lock.
    if (r.sinks.empty() || !r.filter(level, target)) return;
    // Copying the pointers lets sinks run outside the lock. A sink removed meanwhile still
    // finishes this write, and a slow sink never holds up set_filter or add_sink.
    sinks = r.sinks;
  }
  // The event borrows target, message and fields from the caller. They are valid only during the
  // write calls, so a sink that keeps them must copy them, as CapturingSink does.
  Event event{level, target, message, fields, std::chrono::system_clock::now()};
  for (auto& sink : sinks) sink->write(event);
}

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  emit(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

std::string RecordedEvent::field_value(std::string_view key) const {
  for (const auto& f : fields)
    if (f.key == key) return f.value;
  // An absent key and an empty value both give ""; has_field tells them apart.
  return {};
}

bool RecordedEvent::has_field(std::string_view key) const {
  return std::any_of(fields.begin(), fields.end(), [&](const Field& f) { return f.key == key; });
}

void CapturingSink::write(const Event& event) {
  // The copy is built before locking, so the lock covers only the push.
  RecordedEvent e{event.level, std::string(event.target), std::string(event.message),
                  std::vector<Field>(event.fields.begin(), event.fields.end())};
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(e));
}

std::vector<RecordedEvent> CapturingSink::events() const {
  std::lock_guard lock(mutex_);
  // Returns a snapshot; events written later do not appear in it.
  return events_;
}

std::vector<RecordedEvent> CapturingSink::with_message(std::string_view message) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_)
    if (e.message == message) out.push_back(e);
  return out;
}

void CapturingSink::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

ScopedCapture::ScopedCapture() : sink_(std::make_shared<CapturingSink>()) {
  // Replaces whatever filter was set, so every level from every target is kept.
  set_filter([](Level, std::string_view) { return true; });
  add_sink(sink_);
}

ScopedCapture::~ScopedCapture() {
  remove_sink(sink_);
  // Sets the default INFO-and-above filter, not the one that was active before construction.
  set_filter([](Level level, std::string_view) { return level >= Level::kInfo; });
}

}  // namespace ordanex::log
