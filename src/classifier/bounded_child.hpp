#pragma once
// Runs a helper program with bounds on its time and its output.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace ordanex {

struct ChildOutcome {
  enum class End {
    kExited,        // `code` is the exit status
    kSignalled,     // `code` is the signal that ended it
    kTimedOut,      // killed when the time limit passed
    kOutputCapped,  // killed after writing more than the output cap
    kNotStarted,    // `code` is the errno of the failed start
  };
  End end = End::kNotStarted;
  int code = 0;
  // What the program wrote on standard output, at most the cap.
  std::string output;
};

// Starts `program` directly (no shell, no search of PATH) with `arguments`
// after argv[0], `stdin_fd` and `stdout_fd` as its standard input and output
// and /dev/null as its standard error; default signal dispositions, an empty
// signal mask, our environment, none of our close-on-exec descriptors. The
// pid, or the errno of a failed start. The caller reaps the child.
std::expected<pid_t, int> start_child(const std::filesystem::path& program, std::span<const std::string> arguments,
                                      int stdin_fd, int stdout_fd);

// Starts `program` directly (no shell, no search of PATH) with `arguments`
// after argv[0], `stdin_fd` as its standard input, a pipe as its standard
// output and /dev/null as its standard error, and collects its output until
// it exits. Kills it (SIGKILL) and reaps it when it outlives `time_limit` or
// writes more than `max_output_bytes`; never leaves a zombie. The child
// inherits no other descriptor of ours that is marked close-on-exec, starts
// with default signal dispositions and an empty signal mask, and keeps our
// environment. Never throws but std::bad_alloc. Thread-safe; blocks the
// calling thread for at most about `time_limit`.
ChildOutcome run_bounded_child(const std::filesystem::path& program, std::span<const std::string> arguments,
                               int stdin_fd, std::chrono::milliseconds time_limit, std::size_t max_output_bytes);

}  // namespace ordanex
