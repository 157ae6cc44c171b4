/*
 * Gives every caller a lock on one mutex shared by the whole process.
 */
#include "storage/settings_writer_lock.hpp"

namespace ordanex {

std::unique_lock<std::mutex> lock_settings_writer() {
  // A function-local static is initialised once, and that initialisation is thread-safe, so all
  // callers share this one mutex.
  static std::mutex writer;
  return std::unique_lock<std::mutex>(writer);
}

}  // namespace ordanex
