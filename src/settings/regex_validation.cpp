/*
 * Compiles each pattern with RE2, with error logging switched off, and collects one message per
 * failure; each compiled object is dropped before the next pattern.
 */
#include "settings/regex_validation.hpp"

#include <re2/re2.h>

namespace ordanex {

std::vector<std::string> validate_regex_patterns(const std::vector<std::string>& patterns) {
  std::vector<std::string> messages;
  RE2::Options options;
  options.set_log_errors(false);
  for (const std::string& pattern : patterns) {
    const RE2 compiled(pattern, options);
    if (!compiled.ok()) messages.push_back("Invalid regex \"" + pattern + "\": " + compiled.error());
  }
  return messages;
}

}  // namespace ordanex
