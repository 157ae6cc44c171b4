#include "commands/dispatcher.hpp"

#include <mutex>
#include <thread>
#include <vector>

namespace ordanex {

// First form: every call is answered "not available yet" on a thread of
// its own; the command table replaces it.
struct CommandRuntime::Impl {
  AppState state;
  std::shared_ptr<EventSink> events;
  DesktopServices services;
  std::mutex mutex;
  std::vector<std::jthread> threads;
};

CommandRuntime::CommandRuntime(AppState state, std::shared_ptr<EventSink> events, DesktopServices services)
    : impl_(std::make_shared<Impl>()) {
  impl_->state = std::move(state);
  impl_->events = std::move(events);
  impl_->services = with_default_services(std::move(services));
}

CommandRuntime::~CommandRuntime() {
  std::lock_guard lock(impl_->mutex);
  impl_->threads.clear();
}

void CommandRuntime::invoke(std::string name, std::string, std::function<void(CommandOutcome)> done) {
  std::lock_guard lock(impl_->mutex);
  impl_->threads.emplace_back([name = std::move(name), done = std::move(done)] {
    if (!is_command_name(name)) {
      done(CommandOutcome{CommandOutcome::Kind::kText, "Command " + name + " not found"});
      return;
    }
    done(CommandOutcome{CommandOutcome::Kind::kError, error_to_ipc(AppError(errors::Internal{"not available yet"}))});
  });
}

void CommandRuntime::cancel_and_wait() { impl_->state.cancel_flag->store(true); }

const AppState& CommandRuntime::state() const { return impl_->state; }

bool is_command_name(std::string_view) { return false; }

}  // namespace ordanex
