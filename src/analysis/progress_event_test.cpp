/*
 * Tests pin the exact JSON text of progress payloads. They also check that emit_progress sends
 * exactly one event under the progress name, and that a failure from the sink is logged at DEBUG
 * and not passed on to the caller.
 */
#include "analysis/progress_event.hpp"

#include <gtest/gtest.h>

#include "base/log.hpp"

namespace ordanex {
namespace {

TEST(ProgressEvent, ExactCompactPayload) {
  struct Case {
    ProgressEvent event;
    const char* json;
  };
  // The cases cover escaped quotes in a path, an empty current, a non-ASCII path that passes
  // through unescaped, and the largest 64-bit total written out in full digits.
  const Case kCases[] = {
      {{"scan", 64, std::nullopt, "/home/u/a \"b\".txt", 0},
       R"({"phase":"scan","processed":64,"total":null,"current":"/home/u/a \"b\".txt","failed":0})"},
      {{"done", 10, 10, "", 0}, R"({"phase":"done","processed":10,"total":10,"current":"","failed":0})"},
      {{"execute", 3, 18446744073709551615u, "ä/b", 2},
       R"({"phase":"execute","processed":3,"total":18446744073709551615,"current":"ä/b","failed":2})"},
  };
  for (const Case& c : kCases) EXPECT_EQ(progress_event_json(c.event), c.json);
}

TEST(EmitProgress, SendsOneEventUnderTheProgressName) {
  RecordingEventSink sink;
  emit_progress(sink, "deorganize", 0, std::nullopt, "", 0);
  EXPECT_EQ(
      sink.events(),
      (std::vector<RecordingEventSink::Event>{
          {"quorvane://progress", R"({"phase":"deorganize","processed":0,"total":null,"current":"","failed":0})"}}));
}

// A sink whose every emit fails, to drive the logging path of emit_progress.
class FailingSink final : public EventSink {
 public:
  Status emit(std::string_view, std::string_view) override { return fail(errors::Internal{"window closed"}); }
};

TEST(EmitProgress, AFailedSendIsLoggedAtDebugAndSwallowed) {
  FailingSink sink;
  log::ScopedCapture capture;
  emit_progress(sink, "undo", 1, 2, "", 0);
  auto logged = capture.with_message("failed to emit progress event");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::kDebug);
  EXPECT_EQ(logged[0].target, "quorvane_lib::commands");
  // Only the presence of the formatted error text is checked, not its wording.
  EXPECT_FALSE(logged[0].field_value("error").empty());
}

}  // namespace
}  // namespace ordanex
