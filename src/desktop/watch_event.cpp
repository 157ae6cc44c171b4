/*
 * Builds the JSON payload of a watch event from a change kind and a path, using fixed labels for
 * the kinds and the shared JSON writer.
 */
#include "desktop/watch_event.hpp"

#include "base/json_writer.hpp"

namespace ordanex {

std::string_view watch_kind_text(WatchKind kind) {
  switch (kind) {
    case WatchKind::kCreate: return "Create(Any)";
    case WatchKind::kModify: return "Modify(Any)";
    case WatchKind::kRenameFrom: return "Modify(Name(From))";
    case WatchKind::kRenameTo: return "Modify(Name(To))";
    case WatchKind::kRemove: return "Remove(Any)";
  }
  // Reached only for a value outside the enumerators; such a value reads as a modification.
  return "Modify(Any)";
}

std::string watch_event_json(WatchKind kind, std::string_view path) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_object().key("kind").string(watch_kind_text(kind)).key("path").string(path).end_object();
  return out;
}

}  // namespace ordanex
