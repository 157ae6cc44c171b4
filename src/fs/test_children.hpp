#pragma once
// Child processes for tests that need a second process writing beside them
// (header only; used by tests, never by the library).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace ordanex::fs_testing {

// Forks `count` children at construction; child `i` waits until start(),
// then runs `body(i)` and exits with what it gives (0: fine), skipping every
// exit handler of the test program. The parent goes on at once, so it can
// watch the files while the children work. Children left running at
// destruction are killed and reaped.
class TestChildren {
 public:
  TestChildren(int count, std::function<int(int)> body) {
    codes_.assign(static_cast<std::size_t>(count), 0);
    int gate[2];
    if (::pipe(gate) != 0) std::abort();
    for (int index = 0; index < count; ++index) {
      const pid_t pid = ::fork();
      if (pid < 0) std::abort();
      if (pid == 0) {
        ::close(gate[1]);
        char byte = 0;
        while (::read(gate[0], &byte, 1) < 0) {
        }
        ::_exit(body(index));
      }
      pids_.push_back(pid);
    }
    ::close(gate[0]);
    gate_ = gate[1];
  }
  ~TestChildren() {
    start();
    for (pid_t& pid : pids_) {
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }
  TestChildren(const TestChildren&) = delete;
  TestChildren& operator=(const TestChildren&) = delete;

  // Lets every child begin at once (closing the gate they all wait on).
  void start() {
    if (gate_ >= 0) ::close(gate_);
    gate_ = -1;
  }
  // Whether any child is still running.
  bool running() {
    bool any = false;
    for (std::size_t i = 0; i < pids_.size(); ++i) {
      if (pids_[i] <= 0) continue;
      int status = 0;
      if (::waitpid(pids_[i], &status, WNOHANG) == pids_[i]) {
        finish(i, status);
      } else {
        any = true;
      }
    }
    return any;
  }
  // Waits for every child; their exit codes in order (128 + the signal for
  // one that was killed).
  std::vector<int> wait() {
    start();
    for (std::size_t i = 0; i < pids_.size(); ++i) {
      if (pids_[i] <= 0) continue;
      int status = 0;
      ::waitpid(pids_[i], &status, 0);
      finish(i, status);
    }
    return codes_;
  }

 private:
  void finish(std::size_t index, int status) {
    codes_[index] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pids_[index] = 0;
  }

  std::vector<pid_t> pids_;
  std::vector<int> codes_;
  int gate_ = -1;
};

}  // namespace ordanex::fs_testing
