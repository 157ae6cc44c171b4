#pragma once
// The messages between the page and the window shell, as text: the page's
// call {cmd, args}, the reply envelope, the event script, and the arguments
// of the shell's own page commands. No GTK here.

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_config.hpp"

namespace ordanex {

struct PageCall {
  std::string cmd;
  std::string args_json;  // a JSON object; "{}" when the page sent none or null
};

// Reads the page's message {"cmd": text, "args": object|null|absent}. A
// message of another shape gives the refusal text to send back.
std::expected<PageCall, std::string> parse_page_call(std::string_view message_json);

enum class CallRoute {
  kProgramCommand,  // not a "plugin:" name: to the command dispatcher
  kShellCommand,    // a granted "plugin:" command: the shell carries it out
  kRefused,         // a "plugin:" command the access table does not grant
};
CallRoute route_page_call(const AppConfig& config, std::string_view cmd, std::string_view window_label);

// The shell's refusal of a page command it does not grant.
std::string shell_refusal_text(std::string_view cmd);

// The reply envelopes: {"ok":true,"value":<reply>} for a command's reply
// (compact JSON, passed through), {"ok":false,"error":<object>} for the
// core's error object, {"ok":false,"error":"<text>"} for a shell text.
std::string reply_envelope(std::string_view reply_json);
std::string error_object_envelope(std::string_view error_json);
std::string error_text_envelope(std::string_view text);

// Appends one event, as the JSON pair [name, payload], to `batch`: the
// events waiting to be handed to the page together. `payload_json` is a JSON
// value.
void append_event_to_batch(std::string& batch, std::string_view event_name, std::string_view payload_json);

// The script that hands the events of `batch` to the page's dispatcher
// (window.__ordanexEvent), in order, each guarded so that a listener that
// throws does not keep the page from the events after it. The events travel
// as one JSON text in a string: the page reads it with its JSON parser
// rather than compiling thousands of object literals as code. Does nothing
// when the page has no dispatcher yet.
std::string event_batch_script(std::string_view batch);

// The page's event subscriptions ("plugin:event|listen"/"unlisten"): the
// shell only evaluates events that someone listens to. Thread-safe.
class ListenerRegistry {
 public:
  // Registers a listener for `event`; returns its id (1, 2, ...).
  std::uint64_t listen(std::string_view event);
  // Removes listener `id` of `event`; unknown ids are ignored.
  void unlisten(std::string_view event, std::uint64_t id);
  bool has_listener(std::string_view event) const;
  // Forgets everything (the page was loaded again).
  void clear();

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::string> listeners_;
};

// Arguments of "plugin:event|listen" {event, handler}: the event name.
std::expected<std::string, std::string> parse_listen_args(std::string_view args_json);
// Arguments of "plugin:event|unlisten" {event, eventId}.
std::expected<std::pair<std::string, std::uint64_t>, std::string> parse_unlisten_args(std::string_view args_json);

// Arguments of "plugin:reply|part" {reply, index}: which part of which
// reply that went out in parts.
std::expected<std::pair<std::uint64_t, std::size_t>, std::string> parse_reply_part_args(std::string_view args_json);

// Arguments of "plugin:window|set_theme" {theme: "light"|"dark"|null}:
// true for dark, false for light, none to follow the desktop.
std::expected<std::optional<bool>, std::string> parse_theme_args(std::string_view args_json);

struct FolderDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
};
// Arguments of "plugin:dialog|open" {options: {directory, multiple, title}}.
std::expected<FolderDialogOptions, std::string> parse_dialog_args(std::string_view args_json);
// The dialog's reply: null when nothing was chosen; one path, or with
// `multiple` the list of paths.
std::string dialog_reply(const std::vector<std::string>& paths, bool multiple);

}  // namespace ordanex
