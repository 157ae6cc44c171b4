#pragma once
// What every command body may reach.

#include <memory>

#include "analysis/event_sink.hpp"
#include "commands/desktop_services.hpp"
#include "commands/long_operation_bodies.hpp"
#include "commands/worker_runner.hpp"
#include "state/app_state.hpp"
#include "state/plan_state.hpp"

namespace ordanex::logging {
class MemoryLog;
}

namespace ordanex {

struct CommandContext {
  AppState state;
  std::shared_ptr<EventSink> events;
  DesktopServices services;
  PlanBuilder build;  // the plan builder of every re-plan
  LongOperationBodies bodies;
  WorkerRunner* workers = nullptr;  // the long-operation worker
  logging::MemoryLog* memory_log = nullptr;
};

}  // namespace ordanex
