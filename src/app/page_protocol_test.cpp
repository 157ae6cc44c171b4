/*
 * Tests the page protocol as text: call parsing against a table of accepted and refused messages,
 * the three reply envelopes, the event batch script decoded back through a JSON parser, listener
 * bookkeeping, and the shell commands' argument parsers and dialog reply.
 */
#include "app/page_protocol.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ordanex {
namespace {

TEST(PageCallTest, ReadsCommandAndArgumentsOrRefusesTheMessage) {
  struct Case {
    const char* name;
    const char* message;
    const char* cmd;   // null: refused
    const char* args;  // expected args JSON; for a refusal, a part of the text
  };
  // The non-ASCII case checks that re-serialised arguments keep such characters unescaped, and the
  // last two cases cover a non-object top level and text that is not JSON.
  const Case cases[] = {
      {"arguments object", R"({"cmd":"get_logs","args":{"limit":5,"minLevel":"INFO"}})", "get_logs",
       R"({"limit":5,"minLevel":"INFO"})"},
      {"no arguments", R"({"cmd":"get_app_info"})", "get_app_info", "{}"},
      {"null arguments", R"({"cmd":"get_app_info","args":null})", "get_app_info", "{}"},
      {"non-ASCII text kept", R"({"cmd":"x","args":{"p":"/home/ü/文件"}})", "x", R"({"p":"/home/ü/文件"})"},
      {"arguments not an object", R"({"cmd":"x","args":[1]})", nullptr, "invalid args for command x"},
      {"no command", R"({"args":{}})", nullptr, "`cmd`"},
      {"command not a text", R"({"cmd":7})", nullptr, "`cmd`"},
      {"not an object", R"("get_app_info")", nullptr, "invalid message"},
      {"not JSON", "{cmd:", nullptr, "invalid message"},
  };
  for (const Case& c : cases) {
    const auto call = parse_page_call(c.message);
    if (c.cmd == nullptr) {
      ASSERT_FALSE(call.has_value()) << c.name;
      // Only a fragment is matched, such as `cmd` or invalid message, so the rest of the refusal
      // wording may change freely.
      EXPECT_NE(call.error().find(c.args), std::string::npos) << c.name << ": " << call.error();
    } else {
      ASSERT_TRUE(call.has_value()) << c.name << ": " << call.error();
      EXPECT_EQ(call->cmd, c.cmd) << c.name;
      EXPECT_EQ(call->args_json, c.args) << c.name;
    }
  }
}

TEST(PageCallTest, EnvelopesKeepTheCoreErrorObjectApartFromShellTexts) {
  EXPECT_EQ(reply_envelope(R"({"version":"1.0.0"})"), R"({"ok":true,"value":{"version":"1.0.0"}})");
  EXPECT_EQ(reply_envelope("null"), R"({"ok":true,"value":null})");
  // The core's error object stays an object inside error, while a shell text is quoted with its
  // inner quotes escaped.
  EXPECT_EQ(error_object_envelope(R"({"code":"NO_ACTIVE_PLAN","details":null,"hint":"h","message":"m"})"),
            R"({"ok":false,"error":{"code":"NO_ACTIVE_PLAN","details":null,"hint":"h","message":"m"}})");
  EXPECT_EQ(error_text_envelope("Command \"x\" not found"), R"({"ok":false,"error":"Command \"x\" not found"})");
}

TEST(PageCallTest, EventBatchCarriesEachEventInOrderAsOneJsonText) {
  std::string batch;
  // The payload is already JSON and goes into the batch as is, quotes, backslash and </script>
  // included; only the list as a whole is quoted later.
  append_event_to_batch(batch, "quorvane://deorganize-log", R"({"message":"one \"quoted\" \\ </script>"})");
  append_event_to_batch(batch, "quorvane://progress", "null");
  // A hostile event name cannot break out of its string.
  append_event_to_batch(batch, "a\");alert(1);//", "[1,2]");
  const std::string script = event_batch_script(batch);

  const std::string head = "(function(t){";
  const std::string tail = ");";
  ASSERT_TRUE(script.starts_with(head)) << script;
  ASSERT_TRUE(script.ends_with(tail)) << script;
  // The +2 steps over the )( so literal points at the opening quote; if find fails, npos + 2 wraps
  // to 1, which the next assertion catches.
  const std::size_t literal = script.find(")(\"") + 2;
  ASSERT_NE(literal, std::string::npos + 2) << script;
  // Two parses: the first turns the string literal back into text, the second reads that text as
  // the list of [name, payload] pairs.
  const std::string text = nlohmann::json::parse(script.substr(literal, script.size() - tail.size() - literal)).get<std::string>();
  // Comparing parsed values rather than text makes spacing and escaping differences irrelevant;
  // the hostile name must come back as plain data in third place.
  EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::parse(R"([
      ["quorvane://deorganize-log", {"message": "one \"quoted\" \\ </script>"}],
      ["quorvane://progress", null],
      ["a\");alert(1);//", [1, 2]]])"));
  EXPECT_NE(script.find("try{window.__ordanexEvent&&window.__ordanexEvent(l[i][0],l[i][1])}catch(e){console.error(e)}"),
            std::string::npos)
      << "each event is guarded";
}

TEST(ListenerRegistryTest, TracksListenersPerEvent) {
  ListenerRegistry registry;
  // The ids come out as 1, 2 and 3 for first, second and watch.
  const auto first = registry.listen("quorvane://progress");
  const auto second = registry.listen("quorvane://progress");
  const auto watch = registry.listen("quorvane://watch");
  EXPECT_NE(first, second);
  EXPECT_TRUE(registry.has_listener("quorvane://progress"));
  EXPECT_FALSE(registry.has_listener("log://alert"));

  registry.unlisten("quorvane://progress", first);
  EXPECT_TRUE(registry.has_listener("quorvane://progress")) << "one listener is left";
  // second belongs to progress, so pairing it with watch removes nothing.
  registry.unlisten("quorvane://watch", second);  // wrong event: ignored
  registry.unlisten("quorvane://progress", 999);  // unknown id: ignored
  EXPECT_TRUE(registry.has_listener("quorvane://progress"));
  registry.unlisten("quorvane://progress", second);
  EXPECT_FALSE(registry.has_listener("quorvane://progress"));

  EXPECT_TRUE(registry.has_listener("quorvane://watch"));
  registry.clear();
  EXPECT_FALSE(registry.has_listener("quorvane://watch"));
  // After clear() the next id is 4, above watch's 3, because the counter is not reset.
  EXPECT_GT(registry.listen("x"), watch) << "ids are never reused";
}

TEST(ShellCommandArgsTest, ListenUnlistenAndTheme) {
  EXPECT_EQ(parse_listen_args(R"({"event":"log://alert","handler":3})"), "log://alert");
  EXPECT_FALSE(parse_listen_args(R"({"handler":3})").has_value());
  EXPECT_EQ(parse_unlisten_args(R"({"event":"log://alert","eventId":4})"),
            (std::pair<std::string, std::uint64_t>{"log://alert", 4}));
  // -1 fails is_number_unsigned and is refused rather than wrapped to a large id.
  EXPECT_FALSE(parse_unlisten_args(R"({"event":"log://alert","eventId":-1})").has_value());
  EXPECT_FALSE(parse_unlisten_args(R"({"event":"log://alert"})").has_value());
  EXPECT_EQ(parse_reply_part_args(R"({"reply":2,"index":0})"), (std::pair<std::uint64_t, std::size_t>{2, 0}));
  EXPECT_FALSE(parse_reply_part_args(R"({"reply":2,"index":-1})").has_value());
  EXPECT_FALSE(parse_reply_part_args(R"({"reply":"2","index":0})").has_value());
  EXPECT_FALSE(parse_reply_part_args(R"({"index":0})").has_value());

  struct Case {
    const char* args;
    std::optional<std::optional<bool>> expected;  // outer none: refused
  };
  // Matching is case-sensitive, and a non-string theme is refused as well.
  const Case cases[] = {
      {R"({"theme":"dark"})", std::optional<bool>(true)},
      {R"({"theme":"light"})", std::optional<bool>(false)},
      {R"({"theme":null})", std::optional<bool>()},
      {R"({})", std::optional<bool>()},
      {R"({"theme":"Dark"})", std::nullopt},
      {R"({"theme":1})", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto theme = parse_theme_args(c.args);
    ASSERT_EQ(theme.has_value(), c.expected.has_value()) << c.args;
    if (theme) {
      EXPECT_EQ(*theme, *c.expected) << c.args;
    }
  }
}

TEST(ShellCommandArgsTest, FolderDialogOptionsAndReply) {
  const auto options = parse_dialog_args(R"({"options":{"directory":true,"multiple":true,"title":"Pick"}})");
  ASSERT_TRUE(options.has_value());
  EXPECT_TRUE(options->directory);
  EXPECT_TRUE(options->multiple);
  EXPECT_EQ(options->title, "Pick");
  // A null title keeps the default, and absent keys keep false.
  const auto defaults = parse_dialog_args(R"({"options":{"title":null}})");
  ASSERT_TRUE(defaults.has_value());
  EXPECT_FALSE(defaults->multiple);
  EXPECT_FALSE(parse_dialog_args(R"({"options":{"multiple":"yes"}})").has_value());
  // options must be an object or null; an array is refused.
  EXPECT_FALSE(parse_dialog_args(R"({"options":[]})").has_value());

  // Nothing chosen gives null whether or not multiple was asked.
  EXPECT_EQ(dialog_reply({}, false), "null");
  EXPECT_EQ(dialog_reply({}, true), "null");
  EXPECT_EQ(dialog_reply({"/a/b"}, false), R"("/a/b")");
  EXPECT_EQ(dialog_reply({"/a", "/b \"c\""}, true), R"(["/a","/b \"c\""])");
  // The test expects the byte that is not valid UTF-8 to come back replaced, not copied, in the
  // quoted path.
  EXPECT_EQ(dialog_reply({"/bad\xff"}, false), "\"/bad\xEF\xBF\xBD\"") << "display text of a path";
}

}  // namespace
}  // namespace ordanex
