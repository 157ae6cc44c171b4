#include "planner/destination_collisions.hpp"

#include <errno.h>
#include <fmt/format.h>

#include <bit>
#include <functional>

#include "base/text.hpp"
#include "fs/folders.hpp"
#include "planner/destination_names.hpp"
#include "planner/path_prefix.hpp"

namespace ordanex {
namespace {

constexpr std::uint32_t kFirstNumber = 2;
constexpr std::uint32_t kLastNumber = 9999;

}  // namespace

std::size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

void DestinationRegistry::TakenSet::reserve(std::size_t count) {
  const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(count * 2, 16));
  if (wanted <= slots_.size()) return;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(wanted, Slot{});
  count_ = 0;
  for (const Slot& slot : old) {
    if (slot.data != nullptr) insert(HashedText{std::string_view(slot.data, slot.size), slot.hash});
  }
}

bool DestinationRegistry::TakenSet::contains(HashedText key) const {
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = key.hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.data == nullptr) return false;
    if (slot.hash == key.hash && std::string_view(slot.data, slot.size) == key.text) return true;
  }
}

void DestinationRegistry::TakenSet::insert(HashedText key) {
  if ((count_ + 1) * 2 > slots_.size()) reserve(count_ + 1);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = key.hash & mask;
  while (slots_[i].data != nullptr) i = (i + 1) & mask;
  // An empty text still needs a non-null pointer to mark its slot taken.
  slots_[i] = Slot{key.text.data() != nullptr ? key.text.data() : "", key.text.size(), key.hash};
  ++count_;
}

DestinationRegistry::DestinationRegistry(ConflictPolicy policy, FileSystem& fs, std::size_t expected_items)
    : policy_(policy), fs_(fs) {
  taken_.reserve(expected_items);
}

HashedText DestinationRegistry::keep(std::string text) {
  const std::string& kept = kept_.emplace_back(std::move(text));
  return hashed(kept);
}

bool DestinationRegistry::exists_on_disk(HashedText folder, const std::string& destination) {
  auto it = folders_.find(folder);
  if (it == folders_.end()) {
    // Nothing can stand in a folder that is missing; any other answer
    // (present, not readable) leaves the question to each name.
    const std::string folder_text(folder.text);
    const auto info = fs_.lstat(folder_text);
    const bool absent = !info && (info.error() == ENOENT || info.error() == ENOTDIR);
    it = folders_.emplace(folder_text, absent ? FolderState::kAbsent : FolderState::kPresent).first;
  }
  if (it->second == FolderState::kAbsent) return false;
  return path_exists(destination, fs_).value_or(false);
}

Placement DestinationRegistry::place(const std::string& folder, const std::string& name,
                                     std::optional<std::string> warning) {
  Placement placement{name, join_path_text(folder, name), true, std::move(warning)};
  const HashedText lowered = keep(to_lower(placement.destination));
  placement.included = settle(hashed(folder), placement.destination, lowered, placement.warning).included;
  // The name is what follows the folder, numbered or not.
  placement.name = placement.destination.substr(join_path_text(folder, "").size());
  return placement;
}

DestinationRegistry::Settled DestinationRegistry::settle(HashedText folder, std::string& destination,
                                                         HashedText lowered, std::optional<std::string>& warning) {
  if (!taken_.contains(lowered) && !exists_on_disk(folder, destination)) {
    taken_.insert(lowered);
    return {};
  }
  switch (policy_) {
    case ConflictPolicy::kOverwrite:
      warning = "Will replace an existing file";
      // Two items may share a destination under this policy; the text is
      // taken already when an earlier item holds it.
      if (!taken_.contains(lowered)) taken_.insert(lowered);
      return {};
    case ConflictPolicy::kSkip:
      warning = "A file with the same name already exists";
      return {.included = false};
    case ConflictPolicy::kRename: break;
  }

  // `folder` may view `destination`, which changes below.
  const std::string folder_text(folder.text);
  const HashedText folder_key{folder_text, folder.hash};
  const std::string name = destination.substr(join_path_text(folder_text, "").size());
  std::uint32_t& next =
      next_number_.try_emplace(fmt::format("{}{}{}", folder_text, '\0', name), kFirstNumber).first->second;
  for (std::uint32_t n = next; n <= kLastNumber; ++n) {
    std::string candidate = numbered_name(name, n);
    std::string numbered = join_path_text(folder_text, candidate);
    std::string numbered_lowered = to_lower(numbered);
    const HashedText key = hashed(numbered_lowered);
    if (taken_.contains(key) || exists_on_disk(folder_key, numbered)) continue;
    next = n + 1;
    taken_.insert(keep(std::move(numbered_lowered)));
    if (!warning) warning = fmt::format("Renamed to \"{}\" due to a conflict", candidate);
    destination = std::move(numbered);
    return {.destination_changed = true};
  }
  next = kLastNumber + 1;
  destination = join_path_text(folder_text, numbered_name(name, kLastNumber + 1));
  warning = "Could not find an available name at the destination";
  return {.included = false, .destination_changed = true};
}

}  // namespace ordanex
