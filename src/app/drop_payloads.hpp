#pragma once
// The payloads of the drag-and-drop events the page receives.

#include <string>
#include <string_view>
#include <vector>

namespace ordanex {

inline constexpr std::string_view kDragEnterEvent = "quorvane://drag-enter";
inline constexpr std::string_view kDragOverEvent = "quorvane://drag-over";
inline constexpr std::string_view kDragLeaveEvent = "quorvane://drag-leave";
inline constexpr std::string_view kDragDropEvent = "quorvane://drag-drop";

// The local paths of a dragged URI list ("file://" URIs only; remote and
// malformed entries are left out), in order.
std::vector<std::string> local_paths_of_uris(const std::vector<std::string>& uris);

// {"paths":[...],"position":{"x":..,"y":..}} for enter and drop; paths as
// display text.
std::string drag_paths_payload(const std::vector<std::string>& paths, double x, double y);
// {"position":{"x":..,"y":..}} for over.
std::string drag_position_payload(double x, double y);

}  // namespace ordanex
