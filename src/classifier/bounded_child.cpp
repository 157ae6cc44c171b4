#include "classifier/bounded_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <optional>
#include <thread>
#include <vector>

#include "fs/unique_fd.hpp"

extern char** environ;

namespace ordanex {
namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

int wait_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The child's wait status once it has exited, or nothing at the deadline.
// -1 when its status is lost (a host that ignores SIGCHLD reaps children
// itself): not a clean exit.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return std::nullopt;
    // It closed its output, so it is normally about to exit: poll briefly.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ChildOutcome from_wait_status(int status, std::string output) {
  if (status != -1 && WIFEXITED(status)) return {ChildOutcome::End::kExited, WEXITSTATUS(status), std::move(output)};
  const int signal = status != -1 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return {ChildOutcome::End::kSignalled, signal, std::move(output)};
}

ChildOutcome kill_and_reap(pid_t pid, ChildOutcome::End end, std::string output) {
  ::kill(pid, SIGKILL);
  wait_blocking(pid);
  return {end, SIGKILL, std::move(output)};
}

}  // namespace

std::expected<pid_t, int> start_child(const std::filesystem::path& program, std::span<const std::string> arguments,
                                      int stdin_fd, int stdout_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A worker thread may block signals or a host may ignore SIGPIPE; the
  // helper should start clean either way.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

ChildOutcome run_bounded_child(const std::filesystem::path& program, std::span<const std::string> arguments,
                               int stdin_fd, std::chrono::milliseconds time_limit, std::size_t max_output_bytes) {
  const auto deadline = Clock::now() + time_limit;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {ChildOutcome::End::kNotStarted, errno, {}};
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);

  auto pid = start_child(program, arguments, stdin_fd, write_end.get());
  write_end.reset();  // so the pipe reports end of file once the child is gone
  if (!pid) return {ChildOutcome::End::kNotStarted, pid.error(), {}};

  std::string output;
  char chunk[64 * 1024];
  while (true) {
    pollfd entry{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || Clock::now() >= deadline) {
      return kill_and_reap(*pid, ChildOutcome::End::kTimedOut, std::move(output));
    }
    if (ready == 0) continue;  // a long limit is waited for in slices
    const ssize_t n = ::read(read_end.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file (or a broken pipe: the exit status tells)
    const std::size_t room = max_output_bytes - output.size();
    output.append(chunk, std::min(room, static_cast<std::size_t>(n)));
    if (static_cast<std::size_t>(n) > room) {
      return kill_and_reap(*pid, ChildOutcome::End::kOutputCapped, std::move(output));
    }
  }

  const auto status = wait_until(*pid, deadline);
  if (!status) return kill_and_reap(*pid, ChildOutcome::End::kTimedOut, std::move(output));
  return from_wait_status(*status, std::move(output));
}

}  // namespace ordanex
