#pragma once
// The log line of a command that failed.

#include <string_view>

#include "base/app_error.hpp"

namespace ordanex {

inline constexpr std::string_view kCommandsLogTarget = "quorvane_lib::commands";

// Writes one event (target quorvane_lib::commands) for a failed command:
// a cancellation as INFO "task terminated early" {context, reason}, any
// other error as ERROR "command failed" {context, code, error}. `context`
// is the command's name. Carries the error's message only: never the
// command's arguments. Thread-safe.
void log_command_failure(std::string_view context, const AppError& error);

}  // namespace ordanex
