#pragma once
// Killing a test's child process during the clean-up of emptied folders
// (header only; not part of the library).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "fs/faulty_file_system.hpp"

namespace ordanex::fs_testing {

// Kills the process just before its `before_removal`th rmdir (1-based), or,
// with 0, at the first journal save into `sessions` once the removals began.
inline void kill_during_clean_up(FaultyFileSystem& fs, const std::filesystem::path& sessions, int before_removal) {
  auto removals = std::make_shared<int>(0);
  auto die = [](const FsCall&) { ::kill(::getpid(), SIGKILL); };
  fs.add_rule(FaultRule{.op = FsOp::kRmdir, .times = -1, .before = [=](const FsCall& call) {
                          if (++*removals == before_removal) die(call);
                        }});
  fs.add_rule(FaultRule{
      .op = FsOp::kRename,
      .times = -1,
      .matches = [=](const FsCall& call) { return *removals > 0 && call.second_path.parent_path() == sessions; },
      .before = die});
}

// Runs `child` (which must not return) in a forked process and expects it
// to die by SIGKILL.
template <typename Child>
void expect_killed_child(Child&& child) {
  const pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) child();
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed: " << status;
}

}  // namespace ordanex::fs_testing
