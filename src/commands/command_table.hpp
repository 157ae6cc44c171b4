#pragma once
// The table of the 42 commands: name, arguments in decoding order, body,
// and the context under which the body logs its failures.

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "commands/command_args.hpp"
#include "commands/command_context.hpp"
#include "commands/responder.hpp"

namespace ordanex {

// A body receives the arguments decoded in the order of `args` and answers
// through the responder (now, or later from a worker's end).
using CommandBody = void (*)(const std::shared_ptr<const CommandContext>& context, std::vector<ArgValue>& args,
                             const Responder& respond);

struct CommandSpec {
  std::string_view name;
  std::span<const ArgSpec> args;
  CommandBody body;
  // The context of the failure log line this command writes ("" when it
  // writes none); what reaches the log is the body's to decide.
  std::string_view failure_log_context;
};

inline constexpr std::size_t kCommandCount = 42;

// The 42 commands in table order.
std::span<const CommandSpec> command_table();

// The command named exactly `name` (no trimming, no case folding), or null.
const CommandSpec* find_command(std::string_view name);

// Decodes `arguments` for `spec` and runs its body; a refused argument is
// answered with the plain "invalid args ..." text and the body never runs.
// Whatever the body throws is answered as Internal with its text.
void run_command(const CommandSpec& spec, const std::shared_ptr<const CommandContext>& context,
                 const CallArguments& arguments, const Responder& respond);

}  // namespace ordanex
