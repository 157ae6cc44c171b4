#include "planner/destination_collisions.hpp"

#include <errno.h>
#include <fmt/format.h>

#include "base/text.hpp"
#include "fs/folders.hpp"
#include "planner/destination_names.hpp"
#include "planner/path_prefix.hpp"

namespace ordanex {
namespace {

constexpr std::uint32_t kFirstNumber = 2;
constexpr std::uint32_t kLastNumber = 9999;

}  // namespace

DestinationRegistry::DestinationRegistry(ConflictPolicy policy, FileSystem& fs, std::size_t expected_items)
    : policy_(policy), fs_(fs) {
  taken_.reserve(expected_items);
}

bool DestinationRegistry::exists_on_disk(const std::string& folder, const std::string& destination) {
  auto it = folders_.find(folder);
  if (it == folders_.end()) {
    // Nothing can stand in a folder that is missing; any other answer
    // (present, not readable) leaves the question to each name.
    const auto info = fs_.lstat(folder);
    const bool absent = !info && (info.error() == ENOENT || info.error() == ENOTDIR);
    it = folders_.emplace(folder, absent ? FolderState::kAbsent : FolderState::kPresent).first;
  }
  if (it->second == FolderState::kAbsent) return false;
  return path_exists(destination, fs_).value_or(false);
}

bool DestinationRegistry::is_taken(const std::string& folder, const std::string& destination) {
  return taken_.contains(to_lower(destination)) || exists_on_disk(folder, destination);
}

Placement DestinationRegistry::place(const std::string& folder, const std::string& name,
                                     std::optional<std::string> warning) {
  Placement placement{name, join_path_text(folder, name), true, std::move(warning)};
  std::string key = to_lower(placement.destination);
  return place_prepared(folder, std::move(placement), std::move(key));
}

Placement DestinationRegistry::place_prepared(const std::string& folder, Placement placement, std::string key) {
  placement.included = true;
  if (!taken_.contains(key) && !exists_on_disk(folder, placement.destination)) {
    taken_.insert(std::move(key));
    return placement;
  }
  switch (policy_) {
    case ConflictPolicy::kOverwrite:
      placement.warning = "Will replace an existing file";
      taken_.insert(std::move(key));
      return placement;
    case ConflictPolicy::kSkip:
      placement.warning = "A file with the same name already exists";
      placement.included = false;
      return placement;
    case ConflictPolicy::kRename: break;
  }

  const std::string name = placement.name;
  std::uint32_t& next = next_number_.try_emplace(fmt::format("{}{}{}", folder, '\0', name), kFirstNumber).first->second;
  for (std::uint32_t n = next; n <= kLastNumber; ++n) {
    std::string candidate = numbered_name(name, n);
    std::string destination = join_path_text(folder, candidate);
    if (is_taken(folder, destination)) continue;
    next = n + 1;
    taken_.insert(to_lower(destination));
    if (!placement.warning) placement.warning = fmt::format("Renamed to \"{}\" due to a conflict", candidate);
    placement.name = std::move(candidate);
    placement.destination = std::move(destination);
    return placement;
  }
  next = kLastNumber + 1;
  placement.name = numbered_name(name, kLastNumber + 1);
  placement.destination = join_path_text(folder, placement.name);
  placement.included = false;
  placement.warning = "Could not find an available name at the destination";
  return placement;
}

}  // namespace ordanex
