/*
 * Tests CommandRuntime from inside the process, sending calls through invoke and blocking on a
 * promise until the done callback fires. One test checks that answers arrive on a thread other
 * than the test's, unknown names included, and that names match exactly. The other sends settings,
 * password, analysis and preset calls that carry a marker string while logging is captured. It
 * then checks that no log message, and no field outside path, root and error, contains that
 * marker.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>

#include "base/log.hpp"
#include "settings/settings_json.hpp"
#include "testing/temp_dir.hpp"

namespace ordanex {
namespace {

using testing::TempDir;

struct Answer {
  CommandOutcome outcome;
  std::thread::id thread;
};

// The promise lives on this stack frame and the callback captures it by reference. That holds only
// because get() does not return until done has set the value, and done runs once per call.
Answer call(CommandRuntime& runtime, std::string name, std::string args) {
  std::promise<Answer> promise;
  runtime.invoke(std::move(name), std::move(args), [&promise](CommandOutcome outcome) {
    promise.set_value(Answer{std::move(outcome), std::this_thread::get_id()});
  });
  return promise.get_future().get();
}

TEST(Dispatcher, AnswersOnAPoolThread) {
  TempDir dir;
  CommandRuntime runtime(make_app_state(AppPaths{dir / "c", dir / "d", dir / "d/s", dir / "l"}, AppSettings{}),
                         std::make_shared<RecordingEventSink>(), DesktopServices{});
  const Answer answer = call(runtime, "get_categories", "{}");
  EXPECT_EQ(answer.outcome.kind, CommandOutcome::Kind::kReply);
  EXPECT_TRUE(answer.thread != std::this_thread::get_id());
  // Differs from a real name only in the case of its first letter, yet it is refused with the
  // kText answer rather than run.
  const Answer unknown = call(runtime, "Get_categories", "{}");
  EXPECT_EQ(unknown.outcome, (CommandOutcome{CommandOutcome::Kind::kText, "Command Get_categories not found"}));
  EXPECT_TRUE(unknown.thread != std::this_thread::get_id());
  EXPECT_TRUE(is_command_name("get_categories"));
  // A trailing space is not trimmed, so the name no longer matches.
  EXPECT_FALSE(is_command_name("get_categories "));
}

// Passwords, settings records and payloads never reach a log line, whether
// the call succeeds or is refused.
TEST(Dispatcher, NoPayloadPasswordOrSettingsRecordIsLogged) {
  TempDir dir;
  std::filesystem::create_directories(dir / "c");
  CommandRuntime runtime(make_app_state(AppPaths{dir / "c", dir / "d", dir / "d/s", dir / "l"}, AppSettings{}),
                         std::make_shared<RecordingEventSink>(), DesktopServices{});
  // The checks below search for only the first three characters, so a leak of part of the marker
  // is caught as well.
  const std::string secret = "Qx7-hush";
  AppSettings settings = default_settings();
  settings.sensitive_enabled = true;
  settings.organized_root_name = secret + "-root";
  settings.watch_folder = "/" + secret + "-watch";
  log::ScopedCapture capture;
  // Mixes accepted calls with refused ones (a string where maxDepth wants a number, a wrong
  // password, a two-character password) so that both paths are logged.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"save_settings", R"({"settings":)" + *encode_settings_response(settings) + "}"},
      {"save_settings", R"({"settings":{"maxDepth":")" + secret + R"("}})"},
      {"set_sensitive_password", R"({"password":")" + secret + R"("})"},
      {"unlock_sensitive_vault", R"({"password":")" + secret + R"(-wrong"})"},
      {"unlock_sensitive_vault", R"({"password":")" + secret + R"("})"},
      {"set_sensitive_password", R"({"password":")" + secret.substr(0, 2) + R"("})"},
      {"analyze_folders", R"({"roots":[")" + secret + R"("]})"},
      {"save_preset", R"({"name":")" + secret + R"(","description":")" + secret + R"("})"},
  };
  for (const auto& [name, args] : calls) call(runtime, name, args);
  // Unlocking with the password set earlier answers true, which shows the loop's calls took effect
  // and were not refused before reaching their bodies.
  EXPECT_EQ(call(runtime, "unlock_sensitive_vault", R"({"password":")" + secret + R"("})").outcome.body, "true");
  ASSERT_FALSE(capture.events().empty());
  for (const log::RecordedEvent& event : capture.events()) {
    SCOPED_TRACE(event.message);
    EXPECT_EQ(event.message.find("Qx7"), std::string::npos);
    for (const log::Field& field : event.fields) {
      // These keys carry the user's folder names, and the test itself put the marker into the
      // watch folder and the analysis root.
      if (field.key == "path" || field.key == "root" || field.key == "error") continue;  // the user's folder names
      EXPECT_EQ(field.value.find("Qx7"), std::string::npos) << field.key;
    }
  }
}

}  // namespace
}  // namespace ordanex
