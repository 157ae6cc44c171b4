/*
 * Settles each planned destination against earlier items and the disk. Lower-cased destinations
 * are hashed once and stored only as views in a linear-probing TakenSet. Texts the registry builds
 * itself are copied into a TextArena so that those views stay valid. place and settle try
 * take_if_free first and fall back to settle_collision only on a clash. settle_collision applies
 * the policy and, under rename, tries numbered names from the number remembered for each exact
 * first choice. All disk queries go through exists_on_disk, which remembers for each folder
 * whether it is absent.
 */
#include "planner/destination_collisions.hpp"

#include <errno.h>

#include <algorithm>
#include <bit>
#include <functional>

#include "base/text.hpp"
#include "fs/folders.hpp"
#include "planner/destination_names.hpp"
#include "planner/path_prefix.hpp"

namespace ordanex {
namespace {

// Numbered names run from "(2)" to "(9999)". The number one past the last marks a name that is
// excluded.
constexpr std::uint32_t kFirstNumber = 2;
constexpr std::uint32_t kLastNumber = 9999;
// Each arena block holds 64 KiB, unless a single text is larger.
constexpr std::size_t kArenaBlock = 64 * 1024;

// The length of folder text plus the separator join_path_text puts
// before a name.
std::size_t name_offset(std::string_view folder) {
  // For example, "/d" gives 3 and "/" gives 1, since a trailing slash needs no extra separator,
  // and "" gives 0.
  return folder.size() + (!folder.empty() && folder.back() != '/' ? 1 : 0);
}

}  // namespace

// The folders_ map hashes its std::string keys with this same function. This lets a HashedText
// made elsewhere find them without building a string.
std::size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

void append_lower_case(std::string& out, std::string_view text) {
  // Lower-casing happens in place in the caller's string, after whatever it already holds.
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char* const to = out.data() + start;
  // The bytes are ORed together, so one test at the end tells whether any byte had its high bit
  // set.
  unsigned char seen = 0;  // the bits of every byte: the high one marks non-ASCII text
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    seen |= c;
    // The unsigned cast makes characters below 'A' wrap to large values, so one comparison covers
    // 'A'..'Z'. For example, '@' gives -1, which wraps and is left alone, while '[' gives 26 and
    // fails the test.
    to[i] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + ('a' - 'A') : c);
  }
  // For non-ASCII text, the bytes already written are dropped and the whole text is redone through
  // to_lower. Those bytes may have been lowered wrongly, since this path handles only ASCII
  // letters.
  if (seen & 0x80) {
    out.resize(start);
    out.append(to_lower(text));
  }
}

void DestinationRegistry::TakenSet::reserve(std::size_t count) {
  // The table is at least twice the count, rounded up to a power of two, and at least 16 slots.
  // For example, 100 keys give 256 slots, so the mask in contains and insert works.
  const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(count * 2, 16));
  if (wanted <= slots_.size()) return;
  // The old slots are rehashed into the new table. Only views are moved, so the texts they point
  // to stay where they are.
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(wanted, Slot{});
  // The count restarts at zero because each insert below adds to it again.
  count_ = 0;
  for (const Slot& slot : old) {
    if (slot.data != nullptr) insert(HashedText{std::string_view(slot.data, slot.size), slot.hash});
  }
}

bool DestinationRegistry::TakenSet::contains(HashedText key) const {
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  // This is linear probing from the hash's slot. It always reaches an empty slot, because the
  // table is never more than half full.
  for (std::size_t i = key.hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    // An empty slot ends the probe chain, so a key that was never inserted is reported absent.
    if (slot.data == nullptr) return false;
    if (slot.hash == key.hash && std::string_view(slot.data, slot.size) == key.text) return true;
  }
}

void DestinationRegistry::TakenSet::insert(HashedText key) {
  // The table grows before it would pass half full. During a rehash the count stays at or below
  // half of the new size, so reserve never calls itself again.
  if ((count_ + 1) * 2 > slots_.size()) reserve(count_ + 1);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = key.hash & mask;
  while (slots_[i].data != nullptr) i = (i + 1) & mask;
  // An empty text still needs a non-null pointer to mark its slot taken.
  slots_[i] = Slot{key.text.data() != nullptr ? key.text.data() : "", key.text.size(), key.hash};
  ++count_;
}

// The table is sized for the expected item count, so that a known plan size causes no rehash while
// the items are settled.
DestinationRegistry::DestinationRegistry(ConflictPolicy policy, FileSystem& fs, std::size_t expected_items)
    : policy_(policy), fs_(fs) {
  taken_.reserve(expected_items);
}

std::string_view DestinationRegistry::TextArena::copy(std::string_view text) {
  // A text that does not fit starts a new block. The rest of the old block goes unused, and
  // earlier blocks are never freed or moved, so views returned earlier stay valid.
  if (text.size() > left_) {
    const std::size_t size = std::max(kArenaBlock, text.size());
    // The block is left uninitialised, since every byte handed out is written by the copy below.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = blocks_.back().get();
    left_ = size;
  }
  char* const at = free_;
  std::copy(text.begin(), text.end(), at);
  free_ += text.size();
  left_ -= text.size();
  // An empty text may return a null data pointer. TakenSet::insert therefore swaps that pointer
  // for "".
  return {at, text.size()};
}

// The hash is taken from the arena copy. The copy is what the tables view, so the caller's text
// may change afterwards.
HashedText DestinationRegistry::keep(std::string_view text) { return hashed(kept_.copy(text)); }

bool DestinationRegistry::exists_on_disk(HashedText folder, std::string_view destination) {
  // Each folder is checked with lstat only once per registry. Every name in that folder then
  // reuses the stored answer.
  auto it = folders_.find(folder);
  if (it == folders_.end()) {
    // Nothing can stand in a folder that is missing; any other answer
    // (present, not readable) leaves the question to each name.
    const std::string folder_text(folder.text);
    const auto info = fs_.lstat(folder_text);
    // A folder counts as absent only when it is missing outright or a part of its path is not a
    // folder. Any other lstat failure counts as present.
    const bool absent = !info && (info.error() == ENOENT || info.error() == ENOTDIR);
    it = folders_.emplace(folder_text, absent ? FolderState::kAbsent : FolderState::kPresent).first;
  }
  if (it->second == FolderState::kAbsent) return false;
  // A failed existence query gives false, so the name counts as free.
  return path_exists(std::filesystem::path(destination), fs_).value_or(false);
}

void DestinationRegistry::reserve_folder(HashedText folder) {
  // The walk stops at the first folder that is already reserved, because every folder above it was
  // reserved with it. For example, "/a/b/c" reserves "/a/b/c", "/a/b" and "/a", and a later call
  // for "/a/b/d" stops after reserving "/a/b/d".
  while (!planned_folders_.contains(folder)) {
    planned_folders_.insert(folder);
    if (!taken_.contains(folder)) taken_.insert(folder);
    // The folder above, up to the file system's root or the first part of
    // a relative path.
    const std::size_t slash = folder.text.rfind('/');
    // A path with no slash, or one whose only slash comes first (as in "/a"), has nothing above it
    // to reserve. The root "/" itself is never reserved.
    if (slash == std::string_view::npos || slash == 0) return;
    folder = hashed(folder.text.substr(0, slash));
  }
}

Placement DestinationRegistry::place(const std::string& folder, const std::string& name, OptionalText warning) {
  Placement placement{name, join_path_text(folder, name), true, std::move(warning)};
  std::string lowered_text;
  // The destination is lowered into a local string. keep then copies it into the arena, because
  // the taken set keeps a view of it.
  append_lower_case(lowered_text, placement.destination);
  const HashedText lowered = keep(lowered_text);
  // `folder` views the caller's string, not `placement.destination`. The destination can therefore
  // be replaced by a numbered one while the folder view stays correct.
  placement.included = settle(hashed(folder), placement.destination, lowered, placement.warning).included;
  // The name is what follows the folder, numbered or not.
  placement.name = placement.destination.substr(name_offset(folder));
  return placement;
}

DestinationRegistry::Settled DestinationRegistry::settle(HashedText folder, std::string& destination,
                                                         HashedText lowered, OptionalText& warning) {
  // The common case, a free first choice, ends here without touching the warning.
  if (take_if_free(folder, destination, lowered)) return {};
  return settle_collision(folder, destination, lowered, warning);
}

bool DestinationRegistry::take_if_free(HashedText folder, std::string_view destination, HashedText lowered) {
  // The plan's own names are checked first, so the disk is asked only about names no earlier item
  // holds.
  if (taken_.contains(lowered) || exists_on_disk(folder, destination)) return false;
  taken_.insert(lowered);
  return true;
}

DestinationRegistry::Settled DestinationRegistry::settle_collision(HashedText folder, std::string& destination,
                                                                   HashedText lowered, OptionalText& warning) {
  switch (policy_) {
    case ConflictPolicy::kOverwrite:
      // A folder of this plan cannot be replaced: numbered as for "rename".
      if (planned_folders_.contains(lowered)) break;
      warning = "Will replace an existing file";
      // Two items may share a destination under this policy; the text is
      // taken already when an earlier item holds it.
      if (!taken_.contains(lowered)) taken_.insert(lowered);
      return {};
    case ConflictPolicy::kSkip:
      // Under skip, any earlier warning, such as a cloud notice, is replaced by this one.
      warning = "A file with the same name already exists";
      return {.included = false};
    case ConflictPolicy::kRename: break;
  }

  // `folder` may view `destination`: both stay unchanged until the end.
  const std::string_view name = std::string_view(destination).substr(name_offset(folder.text));
  // The lookup uses a view of the destination, so a first choice seen before costs no copy. The
  // key's hash is that of the lowered form, which equal exact texts share.
  auto next_it = next_number_.find(HashedText{destination, lowered.hash});
  if (next_it == next_number_.end()) {
    // Only a new first choice is copied into the arena to serve as a lasting key. Numbering starts
    // at 2.
    next_it = next_number_.emplace(HashedText{kept_.copy(destination), lowered.hash}, kFirstNumber).first;
  }
  std::uint32_t& next = next_it->second;
  // The search resumes at the remembered number. The numbers below it were found taken by earlier
  // items, and names stay taken during one build.
  for (std::uint32_t n = next; n <= kLastNumber; ++n) {
    candidate_.assign(folder.text);
    // A separator is added only when name_offset counted one, so the folder "/" does not become
    // "//".
    if (name_offset(folder.text) > folder.text.size()) candidate_.push_back('/');
    append_numbered_name(candidate_, name, n);
    lowered_candidate_.clear();
    append_lower_case(lowered_candidate_, candidate_);
    // A candidate can clash with an earlier item, for example an item literally named "a (2).txt",
    // or with a file on disk. In either case the next number is tried.
    if (taken_.contains(hashed(lowered_candidate_)) || exists_on_disk(folder, candidate_)) continue;
    // The next item with the same first choice starts one past this number.
    next = n + 1;
    // The lowered candidate lives in a reused buffer, so it is copied into the arena before the
    // set keeps a view of it.
    taken_.insert(keep(lowered_candidate_));
    // An earlier warning, such as a cloud notice, takes precedence over the rename notice.
    if (!warning) {
      const std::string_view numbered = std::string_view(candidate_).substr(name_offset(folder.text));
      constexpr std::string_view kBefore = "Renamed to \"", kAfter = "\" due to a conflict";
      warning.emplace();
      warning->reserve(kBefore.size() + numbered.size() + kAfter.size());
      warning->append(kBefore).append(numbered).append(kAfter);
    }
    // The destination is overwritten only after `name`, which views it, is no longer needed.
    destination.assign(candidate_);
    return {.destination_changed = true};
  }
  // Once every number is used up, the stored number points past the last. Later items with the
  // same first choice then skip the loop and are excluded straight away.
  next = kLastNumber + 1;
  candidate_.assign(folder.text);
  if (name_offset(folder.text) > folder.text.size()) candidate_.push_back('/');
  // The item gets the number one past the last, for example "a (10000).txt", so that its
  // destination still shows why it failed.
  append_numbered_name(candidate_, name, kLastNumber + 1);
  destination.assign(candidate_);
  // This warning replaces any earlier one, because the item is excluded.
  warning = "Could not find an available name at the destination";
  return {.included = false, .destination_changed = true};
}

}  // namespace ordanex
