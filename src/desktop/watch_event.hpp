#pragma once
// The payload of "quorvane://watch": one change below the watched folder.

#include <string>
#include <string_view>

namespace ordanex {

inline constexpr std::string_view kWatchEventName = "quorvane://watch";
// This process took the watch over from another window: its payload is the
// folder (a JSON text), which the page looks at once.
inline constexpr std::string_view kWatchTakenEventName = "quorvane://watch-taken";
// Another window saved settings that are now in force here: its payload is
// the record as get_settings gives it.
inline constexpr std::string_view kSettingsEventName = "quorvane://settings";

enum class WatchKind { kCreate, kModify, kRenameFrom, kRenameTo, kRemove };

// "Create(Any)", "Modify(Any)", "Modify(Name(From))", "Modify(Name(To))",
// "Remove(Any)".
std::string_view watch_kind_text(WatchKind kind);

// {"kind":...,"path":...} as compact JSON; `path` is raw bytes and written
// as display text (what is not valid UTF-8 becomes U+FFFD). Pure.
std::string watch_event_json(WatchKind kind, std::string_view path);

}  // namespace ordanex
