#include "startup/launch_folder.hpp"

#include <sys/stat.h>

#include "base/text.hpp"

namespace ordanex {

bool names_existing_folder(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> find_launch_folder(std::span<const std::string> arguments,
                                              const std::function<bool(const std::string&)>& is_folder) {
  for (const std::string& argument : arguments) {
    if (!argument.empty() && argument.front() == '-') continue;
    // A name that is not UTF-8 cannot travel to the page as text unchanged.
    if (!is_valid_utf8(argument)) continue;
    if (is_folder(argument)) return argument;
  }
  return std::nullopt;
}

}  // namespace ordanex
