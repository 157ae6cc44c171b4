/*
 * Logs a failed command under the commands target, choosing the level by the error: a cancellation
 * gives one INFO line, every other error one ERROR line that carries its code.
 */
#include "commands/command_failure_log.hpp"

#include "base/log.hpp"

namespace ordanex {

void log_command_failure(std::string_view context, const AppError& error) {
  if (error.is<errors::Cancelled>()) {
    log::info(kCommandsLogTarget, "task terminated early",
              {log::field("context", context), log::field("reason", format_app_error(error))});
    return;
  }
  log::error(kCommandsLogTarget, "command failed",
             {log::field("context", context), log::field("code", error_code(error)),
              log::field("error", format_app_error(error))});
}

}  // namespace ordanex
