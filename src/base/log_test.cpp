/*
 * Tests the logging registry through ScopedCapture: an event reaches the sink with its level,
 * target and typed fields, and the filter decides which events the sink sees at all.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

namespace ordanex {
namespace {

TEST(Log, EventsReachSinksWithTheirFields) {
  log::ScopedCapture capture;
  log::info("quorvane_lib::storage", "settings loaded",
            {log::field("path", "/c/settings.json"), log::field("n", 3), log::field("ok", true)});
  auto events = capture.with_message("settings loaded");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::kInfo);
  EXPECT_EQ(events[0].target, "quorvane_lib::storage");
  EXPECT_EQ(events[0].field_value("path"), "/c/settings.json");
  ASSERT_EQ(events[0].fields.size(), 3u);
  // A text field is quoted; the integer is not, and the bool is stored as the text "true".
  EXPECT_TRUE(events[0].fields[0].quoted);
  EXPECT_FALSE(events[0].fields[1].quoted);
  EXPECT_EQ(events[0].fields[2].value, "true");
}

TEST(Log, TheFilterDecidesBeforeAnySinkSeesTheEvent) {
  log::ScopedCapture capture;
  // Replaces the capture's keep-everything filter; the capture's destructor sets the default
  // filter again afterwards.
  log::set_filter([](log::Level level, std::string_view target) {
    return level >= log::Level::kWarn || target.starts_with("quorvane_lib");
  });
  log::debug("quorvane_lib::scanner", "kept");
  log::debug("other", "dropped");
  log::warn("other", "kept too");
  auto events = capture.events();
  // Only "dropped" fails both tests, being at debug level and from a target outside quorvane_lib.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "kept");
  EXPECT_EQ(events[1].message, "kept too");
  EXPECT_EQ(log::level_name(events[1].level), "WARN");
}

}  // namespace
}  // namespace ordanex
