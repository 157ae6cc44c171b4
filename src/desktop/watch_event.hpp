#pragma once
// The payload of "quorvane://watch": one change below the watched folder.

#include <string>
#include <string_view>

namespace ordanex {

inline constexpr std::string_view kWatchEventName = "quorvane://watch";

enum class WatchKind { kCreate, kModify, kRenameFrom, kRenameTo, kRemove };

// "Create(Any)", "Modify(Any)", "Modify(Name(From))", "Modify(Name(To))",
// "Remove(Any)".
std::string_view watch_kind_text(WatchKind kind);

// {"kind":...,"path":...} as compact JSON; `path` is raw bytes and written
// as display text (what is not valid UTF-8 becomes U+FFFD). Pure.
std::string watch_event_json(WatchKind kind, std::string_view path);

}  // namespace ordanex
