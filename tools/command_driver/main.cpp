// ordanex-command-driver: drives the command layer without a window.
//
// Reads one call per line on standard input, {"cmd": NAME, "args": {...}}
// (or "bytes": true for a raw byte payload), and writes one JSON line per
// answer and event on standard output: {"reply": VALUE}, {"reject": VALUE}
// (the error object, or a plain refusal text) and {"event": NAME,
// "payload": VALUE}. Calls are answered in order; a long operation is
// waited for before the next line is read. It starts as the program does
// (start_core: folders from the XDG variables, logging, settings, presets,
// recovery of runs that died, the launch folder among its arguments);
// desktop services are stand-ins.

#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "call_line.hpp"
#include "commands/dispatcher.hpp"
#include "commands/info_commands.hpp"
#include "startup/startup.hpp"

namespace {

std::mutex output_mutex;

void write_line(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class StdoutEventSink final : public ordanex::EventSink {
 public:
  ordanex::Status emit(std::string_view event_name, std::string_view json_payload) override {
    std::string line = "{\"event\":";
    ordanex::append_json_quoted(line, event_name);
    line += ",\"payload\":";
    line += json_payload;
    line += "}";
    write_line(line);
    return {};
  }
};

std::string outcome_line(const ordanex::CommandOutcome& outcome) {
  using Kind = ordanex::CommandOutcome::Kind;
  switch (outcome.kind) {
    case Kind::kReply: return "{\"reply\":" + outcome.body + "}";
    case Kind::kError: return "{\"reject\":" + outcome.body + "}";
    case Kind::kText: return "{\"reject\":" + ordanex::json_quote(outcome.body) + "}";
  }
  return "{}";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ordanex;
  const std::vector<std::string> arguments(argv, argv + argc);
  Result<StartedCore> core = start_core(arguments, process_environment(), kAppVersion);
  if (!core) {
    std::fprintf(stderr, "ordanex-command-driver: %s\n", format_app_error(core.error()).c_str());
    return 2;
  }
  auto runtime =
      std::make_unique<CommandRuntime>(std::move(core->state), std::make_shared<StdoutEventSink>(), DesktopServices{});

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto call = driver::parse_call_line(line);
    if (!call) {
      write_line("{\"reject\":" + json_quote("driver: " + call.error()) + "}");
      continue;
    }
    std::promise<CommandOutcome> answered;
    auto answer = answered.get_future();
    auto done = [&answered](CommandOutcome outcome) { answered.set_value(std::move(outcome)); };
    if (call->bytes) {
      runtime->invoke_bytes(std::move(call->cmd), done);
    } else {
      runtime->invoke(std::move(call->cmd), std::move(call->args_json), done);
    }
    write_line(outcome_line(answer.get()));
  }
  runtime.reset();
  return 0;
}
