#include "logging/log_filter.hpp"

#include <gtest/gtest.h>

namespace ordanex::logging {
namespace {

using log::Level;

struct Case {
  const char* directives;
  Level level;
  const char* target;
  bool kept;
};

const Case kCases[] = {
    // The default: INFO everywhere, DEBUG for our own targets, TRACE nowhere.
    {"info,quorvane_lib=debug,quorvane=debug", Level::kDebug, "quorvane_lib::executor", true},
    {"info,quorvane_lib=debug,quorvane=debug", Level::kDebug, "quorvane", true},
    {"info,quorvane_lib=debug,quorvane=debug", Level::kTrace, "quorvane_lib::executor", false},
    {"info,quorvane_lib=debug,quorvane=debug", Level::kDebug, "hyper::client", false},
    {"info,quorvane_lib=debug,quorvane=debug", Level::kInfo, "hyper::client", true},
    // Targets match as plain prefixes; the longest matching target decides.
    {"warn,quorvane=trace,quorvane_lib::storage=error", Level::kWarn, "quorvane_lib::storage", false},
    {"warn,quorvane=trace,quorvane_lib::storage=error", Level::kTrace, "quorvane_lib::scanner", true},
    {"quorvane_lib::storage=error,quorvane=trace", Level::kTrace, "quorvane_lib::scanner", true},
    // Without a bare level, other targets are dropped.
    {"quorvane=debug", Level::kError, "other", false},
    // A bare target, or a target with "=", lets every level through.
    {"other", Level::kTrace, "other::x", true},
    {"other=", Level::kTrace, "other", true},
    // off, digits and letter case.
    {"info,noisy=off", Level::kError, "noisy::part", false},
    {"WARN", Level::kWarn, "x", true},
    {"Warn", Level::kInfo, "x", false},
    {"4", Level::kDebug, "x", true},
    {"0", Level::kError, "x", false},
    // The later of two directives for the same target wins.
    {"error,debug", Level::kDebug, "x", true},
    {"a=debug,a=error", Level::kWarn, "a", false},
    // Blanks and empty directives are ignored; nothing at all keeps nothing.
    {" info , ,a=trace ,", Level::kTrace, "a", true},
    {"", Level::kError, "x", false},
};

TEST(LogFilter, DecidesByTheMostSpecificDirective) {
  for (const auto& c : kCases) {
    auto filter = LogFilter::parse(c.directives);
    ASSERT_TRUE(filter.has_value()) << c.directives;
    EXPECT_EQ(filter->enabled(c.level, c.target), c.kept)
        << '"' << c.directives << "\" " << log::level_name(c.level) << ' ' << c.target;
  }
}

TEST(LogFilter, RejectsTheWholeListWhenOneDirectiveIsInvalid) {
  for (const char* text : {"info,a=loud", "=debug", "a b=info", "a=debug=info", "info,[span]=debug", "a.b=info"})
    EXPECT_FALSE(LogFilter::parse(text).has_value()) << text;
}

TEST(LogFilter, TheVariableReplacesTheDefaultOnlyWhenSetAndValid) {
  struct VariableCase {
    const char* name;
    const char* value;
    bool other_debug_kept;  // DEBUG of "other"
    bool own_debug_kept;    // DEBUG of "quorvane_lib::executor"
  };
  const VariableCase kVariableCases[] = {
      {"unset", nullptr, false, true},
      {"valid replaces, never merged", "other=debug", true, false},
      {"one invalid directive", "other=debug,x=loud", false, true},
      {"not UTF-8", "other=debug,\xff", false, true},
      {"empty keeps nothing", "", false, false},
  };
  for (const auto& c : kVariableCases) {
    const LogFilter filter = filter_from_variable(c.value);
    EXPECT_EQ(filter.enabled(Level::kDebug, "other"), c.other_debug_kept) << c.name;
    EXPECT_EQ(filter.enabled(Level::kDebug, "quorvane_lib::executor"), c.own_debug_kept) << c.name;
  }
}

}  // namespace
}  // namespace ordanex::logging
