#pragma once
// The name a log line shows for the thread that logged.

#include <string>
#include <string_view>

namespace ordanex::logging {

// Names the calling thread for log lines (and, cut to 15 bytes, for the
// system's tools). Thread-safe: it touches only the calling thread.
void set_thread_name(std::string_view name);

// The calling thread's name as set above; "main" for the process's first
// thread when it has none; otherwise its kernel thread id in decimal.
std::string thread_label();

}  // namespace ordanex::logging
