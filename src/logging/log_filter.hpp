#pragma once
// Which events pass: one filter for the log file, the in-memory log and the
// alerts alike, written as comma-separated directives such as
// "info,quorvane_lib=debug,quorvane=debug".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"

namespace ordanex::logging {

// INFO and above everywhere, DEBUG and above for our own targets.
inline constexpr std::string_view kDefaultLogFilter = "info,quorvane_lib=debug,quorvane=debug";
// The environment variable whose directives replace the default filter.
inline constexpr const char* kLogFilterVariable = "ORDANEX_LOG";

// A parsed filter. Directive syntax:
//   LEVEL            the level for every target
//   TARGET=LEVEL     the level for targets that begin with TARGET
//   TARGET / TARGET= every level for targets that begin with TARGET
// LEVEL is trace, debug, info, warn, error or off in any ASCII case, or a
// digit 0 (off) to 5 (trace); TARGET holds letters, digits, '_', ':' and '-'.
// Blanks around a directive and empty directives are ignored. An event is
// decided by the most specific directive whose target is a prefix of the
// event's target (the longest target; a bare level is the least specific;
// of two equal targets the later wins); no such directive drops the event,
// so an empty directive list keeps nothing.
// Immutable after parsing; safe to share between threads.
class LogFilter {
 public:
  // Every directive must be valid, otherwise nullopt.
  static std::optional<LogFilter> parse(std::string_view directives);
  // The filter of kDefaultLogFilter.
  static LogFilter default_filter();

  bool enabled(log::Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;                      // empty: every target
    std::optional<log::Level> most_verbose;  // nullopt: off
  };
  std::vector<Directive> directives_;  // most specific first
};

// The filter for a value of the environment variable: its directives when
// `value` is non-null, valid UTF-8 and every directive is valid; otherwise
// the default filter, silently. The two are never merged.
LogFilter filter_from_variable(const char* value);
// filter_from_variable(getenv(kLogFilterVariable)). Reads the environment,
// so call it before other threads may change it.
LogFilter filter_from_environment();

}  // namespace ordanex::logging
