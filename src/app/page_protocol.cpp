/*
 * Turns the page's JSON messages into a command with object argument text, routes plugin: commands
 * through the window's access table, and builds the reply envelopes and event scripts sent back as
 * text. Parsers go through parse_object and report malformed input as refusal text instead of
 * throwing. JSON handed in is inserted unchanged, while names and free text are quoted.
 * ListenerRegistry is the only state, and one mutex guards each of its methods.
 */
#include "app/page_protocol.hpp"

#include <nlohmann/json.hpp>

#include "base/json_writer.hpp"
#include "base/text.hpp"

namespace ordanex {
namespace {

using nlohmann::json;

// Parses without exceptions: a syntax error gives a discarded value, which is refused here like
// any non-object top level, such as "get_app_info" or [1].
std::optional<json> parse_object(std::string_view text) {
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

}  // namespace

std::expected<PageCall, std::string> parse_page_call(std::string_view message_json) {
  std::optional<json> message = parse_object(message_json);
  if (!message) return std::unexpected("invalid message: expected an object {cmd, args}");
  const auto cmd = message->find("cmd");
  if (cmd == message->end() || !cmd->is_string()) return std::unexpected("invalid message: `cmd` must be a string");
  PageCall call;
  call.cmd = cmd->get<std::string>();
  const auto args = message->find("args");
  // A missing or null args both become the empty object, so command handlers always receive object
  // text.
  if (args == message->end() || args->is_null()) {
    call.args_json = "{}";
  } else if (args->is_object()) {
    // Re-serialised compactly with non-ASCII left unescaped; the replace handler substitutes
    // invalid UTF-8 instead of throwing, and keys come out in nlohmann's sorted order.
    call.args_json = args->dump(-1, ' ', false, json::error_handler_t::replace);
  } else {
    return std::unexpected("invalid args for command " + call.cmd + ": expected an object");
  }
  return call;
}

CallRoute route_page_call(const AppConfig& config, std::string_view cmd, std::string_view window_label) {
  // Only names with the plugin: prefix are checked against the access table for this window label;
  // every other name goes to the program's dispatcher without consulting the table here.
  if (!cmd.starts_with("plugin:")) return CallRoute::kProgramCommand;
  return shell_command_allowed(config, cmd, window_label) ? CallRoute::kShellCommand : CallRoute::kRefused;
}

std::string shell_refusal_text(std::string_view cmd) {
  return std::string(cmd) + " not allowed: the window's access table does not grant it";
}

// reply_json is inserted verbatim, so it must already be one JSON value; "null" gives
// {"ok":true,"value":null}.
std::string reply_envelope(std::string_view reply_json) {
  return "{\"ok\":true,\"value\":" + std::string(reply_json) + "}";
}

std::string error_object_envelope(std::string_view error_json) {
  return "{\"ok\":false,\"error\":" + std::string(error_json) + "}";
}

std::string error_text_envelope(std::string_view text) {
  std::string out = "{\"ok\":false,\"error\":";
  append_json_quoted(out, text);
  return out + "}";
}

void append_event_to_batch(std::string& batch, std::string_view event_name, std::string_view payload_json) {
  // Events are kept as a bracketless comma list so more can be appended; after two calls batch
  // reads ["a",1],["b",null], and event_batch_script adds the outer brackets.
  if (!batch.empty()) batch += ',';
  batch += '[';
  append_json_quoted(batch, event_name);
  batch += ',';
  batch += payload_json;
  batch += ']';
}

std::string event_batch_script(std::string_view batch) {
  std::string out =
      "(function(t){var l=JSON.parse(t);for(var i=0;i<l.length;i++){try{window.__ordanexEvent&&"
      "window.__ordanexEvent(l[i][0],l[i][1])}catch(e){console.error(e)}}})(";
  std::string events;
  events.reserve(batch.size() + 2);
  // Example: batch ["a",1] becomes [["a",1]], which is quoted as one string argument, so no event
  // name or payload can end the literal and run as script.
  events.append(1, '[').append(batch).append(1, ']');
  append_json_quoted(out, events);
  return out + ");";
}

std::uint64_t ListenerRegistry::listen(std::string_view event) {
  std::lock_guard lock(mutex_);
  // next_id_ only grows and clear() leaves it alone, so an id from an earlier page can never match
  // a later listener.
  const std::uint64_t id = next_id_++;
  listeners_.emplace(id, std::string(event));
  return id;
}

void ListenerRegistry::unlisten(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto it = listeners_.find(id);
  // The id must also belong to the named event; an id paired with another event leaves the
  // registry unchanged.
  if (it != listeners_.end() && it->second == event) listeners_.erase(it);
}

bool ListenerRegistry::has_listener(std::string_view event) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, name] : listeners_) {
    if (name == event) return true;
  }
  return false;
}

void ListenerRegistry::clear() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

std::expected<std::string, std::string> parse_listen_args(std::string_view args_json) {
  std::optional<json> args = parse_object(args_json);
  if (!args || !args->contains("event") || !(*args)["event"].is_string()) {
    return std::unexpected("invalid args `event` for command plugin:event|listen");
  }
  return (*args)["event"].get<std::string>();
}

std::expected<std::pair<std::string, std::uint64_t>, std::string> parse_unlisten_args(std::string_view args_json) {
  std::optional<json> args = parse_object(args_json);
  if (!args || !args->contains("event") || !(*args)["event"].is_string()) {
    return std::unexpected("invalid args `event` for command plugin:event|unlisten");
  }
  // is_number_unsigned rejects negative numbers, fractions and numeric strings, so -1 or "4" are
  // refused rather than converted.
  if (!args->contains("eventId") || !(*args)["eventId"].is_number_unsigned()) {
    return std::unexpected("invalid args `eventId` for command plugin:event|unlisten");
  }
  return std::pair{(*args)["event"].get<std::string>(), (*args)["eventId"].get<std::uint64_t>()};
}

std::expected<std::pair<std::uint64_t, std::size_t>, std::string> parse_reply_part_args(std::string_view args_json) {
  std::optional<json> args = parse_object(args_json);
  if (!args || !args->contains("reply") || !(*args)["reply"].is_number_unsigned() || !args->contains("index") ||
      !(*args)["index"].is_number_unsigned()) {
    return std::unexpected("invalid args `reply`, `index` for command plugin:reply|part");
  }
  return std::pair{(*args)["reply"].get<std::uint64_t>(), (*args)["index"].get<std::size_t>()};
}

std::expected<std::optional<bool>, std::string> parse_theme_args(std::string_view args_json) {
  std::optional<json> args = parse_object(args_json);
  const std::string refusal = "invalid args `theme` for command plugin:window|set_theme";
  if (!args) return std::unexpected(refusal);
  const auto theme = args->find("theme");
  if (theme == args->end() || theme->is_null()) return std::optional<bool>();
  // The comparison is exact and case-sensitive: "Dark" or a number falls through to the refusal.
  if (*theme == "dark") return std::optional<bool>(true);
  if (*theme == "light") return std::optional<bool>(false);
  return std::unexpected(refusal);
}

std::expected<FolderDialogOptions, std::string> parse_dialog_args(std::string_view args_json) {
  std::optional<json> args = parse_object(args_json);
  const std::string refusal = "invalid args `options` for command plugin:dialog|open";
  if (!args) return std::unexpected(refusal);
  FolderDialogOptions options;
  const auto found = args->find("options");
  if (found == args->end() || found->is_null()) return options;
  if (!found->is_object()) return std::unexpected(refusal);
  // Keys other than directory, multiple and title are ignored; a null value for a known key keeps
  // its default.
  for (const auto& [key, value] : found->items()) {
    if (key == "directory" || key == "multiple") {
      if (value.is_null()) continue;
      if (!value.is_boolean()) return std::unexpected(refusal);
      (key == "directory" ? options.directory : options.multiple) = value.get<bool>();
    } else if (key == "title") {
      if (value.is_null()) continue;
      if (!value.is_string()) return std::unexpected(refusal);
      options.title = value.get<std::string>();
    }
  }
  return options;
}

std::string dialog_reply(const std::vector<std::string>& paths, bool multiple) {
  if (paths.empty()) return "null";
  // Without multiple only the first path is answered, as a bare string; paths are decoded lossily
  // so bytes that are not UTF-8 still give JSON text.
  if (!multiple) return json_quote(decode_utf8_lossy(paths.front()));
  std::string out = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ',';
    append_json_quoted(out, decode_utf8_lossy(paths[i]));
  }
  return out + "]";
}

}  // namespace ordanex
