#include "commands/dispatcher.hpp"

#include <chrono>

#include "commands/command_context.hpp"
#include "commands/command_table.hpp"
#include "commands/long_operation_bodies.hpp"
#include "commands/task_pool.hpp"
#include "commands/worker_runner.hpp"
#include "logging/memory_log.hpp"
#include "planner/plan_builder.hpp"
#include "state/operation_guard.hpp"

namespace ordanex {

struct CommandRuntime::Impl {
  // Declared in this order so that destruction runs backwards: the pools
  // stop before the context they use goes.
  std::shared_ptr<CommandContext> context;
  TaskPool blocking{2, "ordanex-worker"};
  TaskPool tasks;
  WorkerRunner workers{blocking, tasks};

  explicit Impl(std::size_t command_threads) : tasks(command_threads, "ordanex-command") {}

  // Every answer, a refusal of an unknown name included, comes from a
  // pool thread: the caller's thread only queues.
  void dispatch(std::string name, std::move_only_function<CallArguments()> arguments,
                std::function<void(CommandOutcome)> done) {
    tasks.post([this, name = std::move(name), arguments = std::move(arguments), done = std::move(done)]() mutable {
      Responder respond(std::move(done));
      const CommandSpec* spec = find_command(name);
      if (spec == nullptr) return respond.refuse("Command " + name + " not found");
      run_command(*spec, context, arguments(), respond);
    });
  }
};

CommandRuntime::CommandRuntime(AppState state, std::shared_ptr<EventSink> events, DesktopServices services)
    : CommandRuntime(std::move(state), std::move(events), std::move(services), RuntimeOptions{}) {}

CommandRuntime::CommandRuntime(AppState state, std::shared_ptr<EventSink> events, DesktopServices services,
                               RuntimeOptions options)
    : impl_(std::make_shared<Impl>(options.command_threads)) {
  auto context = std::make_shared<CommandContext>();
  context->state = std::move(state);
  context->events = std::move(events);
  context->services = with_default_services(std::move(services));
  context->build = [](const AnalysisSnapshot& snapshot, const AppSettings& settings, const PlanOverrides& overrides) {
    return build_plan(snapshot, settings, overrides);
  };
  context->bodies = with_default_bodies(options.bodies ? *options.bodies : LongOperationBodies{});
  context->workers = &impl_->workers;
  context->memory_log = options.memory_log != nullptr ? options.memory_log : &logging::memory_log();
  impl_->context = std::move(context);
}

CommandRuntime::~CommandRuntime() {
  cancel_and_wait();
  // Calls still queued are answered; a long operation they start runs to
  // its end on the worker pool, which stops last.
  impl_->tasks.shutdown();
  impl_->blocking.shutdown();
}

void CommandRuntime::invoke(std::string name, std::string args_json, std::function<void(CommandOutcome)> done) {
  // Parsed on the pool, not on the caller's thread: a large payload must
  // not hold up the thread that delivers calls.
  impl_->dispatch(
      std::move(name), [args_json = std::move(args_json)] { return CallArguments::from_json(args_json); },
      std::move(done));
}

void CommandRuntime::invoke_bytes(std::string name, std::function<void(CommandOutcome)> done) {
  impl_->dispatch(
      std::move(name), [] { return CallArguments::bytes_payload(); }, std::move(done));
}

void CommandRuntime::cancel_and_wait() {
  const AppState& state = impl_->context->state;
  cancel_operation(state);
  // A worker may be about to start (the claim is taken, the work not yet
  // queued): wait for the flag as well as for the worker.
  for (;;) {
    impl_->workers.wait_idle();
    if (!state.busy_flag->load()) break;
    cancel_operation(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

const AppState& CommandRuntime::state() const { return impl_->context->state; }

bool is_command_name(std::string_view name) { return find_command(name) != nullptr; }

}  // namespace ordanex
