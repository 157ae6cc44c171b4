#include "logging/thread_label.hpp"

#include <pthread.h>
#include <unistd.h>

#include <optional>

namespace ordanex::logging {
namespace {

// Kept by us rather than read back from the system: a new thread inherits
// its creator's system name, which would make unnamed threads look alike.
thread_local std::optional<std::string> t_name;

}  // namespace

void set_thread_name(std::string_view name) {
  t_name = std::string(name);
  const std::string system_name(name.substr(0, 15));
  pthread_setname_np(pthread_self(), system_name.c_str());
}

std::string thread_label() {
  if (t_name) return *t_name;
  const pid_t tid = gettid();
  if (tid == getpid()) return "main";
  return std::to_string(tid);
}

}  // namespace ordanex::logging
