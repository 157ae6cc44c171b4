#pragma once
// The one door from the page to the core: the 42 named commands, run as
// tasks off the caller's thread, each answered exactly once.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "analysis/event_sink.hpp"
#include "commands/desktop_services.hpp"
#include "state/app_state.hpp"

namespace ordanex {

// The single answer to one call.
struct CommandOutcome {
  enum class Kind { kReply, kError, kText };
  Kind kind;
  std::string body;  // kReply: the reply as compact JSON; kError: the error object as compact JSON
                     // (keys code, details, hint, message); kText: a plain refusal text of the shell layer
                     // ("Command x not found", "invalid args ...")
  bool operator==(const CommandOutcome&) const = default;
};

// Owns the command task pool and the long-operation worker. Commands run
// concurrently on the pool; the four long operations (analysis, apply,
// deorganize, undo) run their work on a separate worker thread, one at a
// time, guarded by the busy flag of the state. Nothing here blocks the
// thread that calls invoke().
//
// Destroying the runtime sets the cancel flag, waits for a running long
// operation to end and lets every queued call answer first.
struct LongOperationBodies;
namespace logging {
class MemoryLog;
}

// What a runtime may be given besides the state, the events and the
// desktop: every member left empty takes its default.
struct RuntimeOptions {
  std::size_t command_threads = 4;  // the command task pool
  // The work of the long operations (default: the real ones); tests hold
  // a worker on a latch or make it throw.
  std::shared_ptr<LongOperationBodies> bodies;
  logging::MemoryLog* memory_log = nullptr;  // null: the process's in-memory log
};

class CommandRuntime {
 public:
  CommandRuntime(AppState state, std::shared_ptr<EventSink> events, DesktopServices services);
  CommandRuntime(AppState state, std::shared_ptr<EventSink> events, DesktopServices services, RuntimeOptions options);
  ~CommandRuntime();
  CommandRuntime(const CommandRuntime&) = delete;
  CommandRuntime& operator=(const CommandRuntime&) = delete;

  // Runs command `name` with its arguments object (JSON text); `done` is
  // called exactly once, on a pool thread. An unknown name (the 42 names are
  // matched exactly, without trimming or case folding) is answered with the
  // text "Command <name> not found".
  void invoke(std::string name, std::string args_json, std::function<void(CommandOutcome)> done);

  // The same for a call whose payload is raw bytes rather than a JSON
  // object: a command that takes an argument refuses it ("... but the IPC
  // call used a bytes payload"); one that takes none runs as usual.
  void invoke_bytes(std::string name, std::function<void(CommandOutcome)> done);

  // For quit: sets the cancel flag and waits until a running long operation
  // has ended (journal saved).
  void cancel_and_wait();

  // The state the commands share.
  const AppState& state() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Whether `name` is one of the 42 command names (exact comparison).
bool is_command_name(std::string_view name);

}  // namespace ordanex
